// Small shared helpers of the VM core: the allocation front end, message
// texts, code-point type and a few checked-arithmetic and array utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/oxconfig.h"

typedef uint32_t unichar;
typedef uint8_t byte;

#define OX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define OX_NORETURN [[noreturn]]

// ---- Message texts -------------------------------------------------------
// Messages that the firmware raises or prints are written OX_ERROR_TEXT("...")
// and passed as ox_rom_error_text_t. The text itself is not in the image:
// tools/makemessages.py collects every such text from the sources at build
// time and stores each as a compressed record (its length in byte 0, then
// its bits), and OX_ERROR_TEXT names that record, found at compile time.
// "%S" prints one; py/compressed_message.h expands one into a buffer.
struct ox_rom_error_text_s {
    uint8_t value;
};
typedef const ox_rom_error_text_s *ox_rom_error_text_t;
// One entry of a store's compile-time index: a text and the offset of its
// record. Used only while compiling, so the texts stay out of the image.
struct ox_message_index_entry_t {
    const char *text;
    uint16_t offset;
};

#include "genhdr/messages.generated.h"
#ifdef OX_MESSAGES_WITH_TESTS
// The tests' own messages, encoded with the firmware's tables.
#include "genhdr/messages_test.generated.h"
#endif

namespace ox_message_lookup {

// Byte order, as the generator sorts the index. These two are constexpr,
// not consteval: only the entry points below must run while compiling, and
// clang 14 (the fuzz build) refuses a consteval call on a parameter of
// another consteval function.
constexpr int compare(const char *a, const char *b) {
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(*a);
        auto cb = static_cast<unsigned char>(*b);
        if (ca != cb || ca == 0) {
            return ca < cb ? -1 : ca > cb ? 1 : 0;
        }
    }
}

// The offset of text's record, or -1. Offsets rather than pointers: the
// sanitizer build cannot compare a pointer into the store with null while
// compiling.
template <size_t N>
constexpr int32_t find(const ox_message_index_entry_t (&index)[N], size_t count, const char *text) {
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare(index[mid].text, text);
        if (c == 0) {
            return index[mid].offset;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

// Never defined: reaching it while compiling stops the build, naming a
// message that the generator did not see (a text not written as literals).
void text_is_not_in_the_message_catalogue();

}  // namespace ox_message_lookup

consteval ox_rom_error_text_t ox_message_find(const char *text) {
    int32_t at = ox_message_lookup::find(ox_message_index, ox_message_count, text);
    if (at < 0) {
        ox_message_lookup::text_is_not_in_the_message_catalogue();
    }
    return &ox_message_store[at];
}

#ifdef OX_MESSAGES_WITH_TESTS
consteval ox_rom_error_text_t ox_message_find_with_tests(const char *text) {
    int32_t at = ox_message_lookup::find(ox_message_index, ox_message_count, text);
    if (at >= 0) {
        return &ox_message_store[at];
    }
    at = ox_message_lookup::find(ox_message_test_index, ox_message_test_count, text);
    if (at < 0) {
        ox_message_lookup::text_is_not_in_the_message_catalogue();
    }
    return &ox_message_test_store[at];
}
#define OX_ERROR_TEXT(s) (ox_message_find_with_tests(s))
#else
#define OX_ERROR_TEXT(s) (ox_message_find(s))
#endif
// The same, under the name some callers use for texts that are printed
// rather than raised.
#define OX_COMPRESSED_ROM_TEXT(s) OX_ERROR_TEXT(s)

// ---- Allocation front end (py/malloc) ------------------------------------
enum : unsigned {
    M_MALLOC_ENSURE_ZEROED = 1,
    M_MALLOC_RAISE_ERROR = 2,
    M_MALLOC_COLLECT = 4,
    M_MALLOC_WITH_FINALISER = 8,
};

void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
OX_NORETURN void m_malloc_fail(size_t num_bytes);

// Typed allocation helpers. The byte count is checked: a count whose size in
// bytes does not fit a size_t raises MemoryError instead of wrapping.
// Inline: they sit on the call path of every function call (frame sizes).
inline size_t ox_checked_size_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}
inline size_t ox_checked_size_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}
#define m_new(type, num) (static_cast<type *>(m_malloc(ox_checked_size_mul(sizeof(type), (num)))))
#define m_new0(type, num) (static_cast<type *>(m_malloc0(ox_checked_size_mul(sizeof(type), (num)))))
#define m_new_maybe(type, num) \
    (static_cast<type *>(m_malloc_maybe(ox_checked_size_mul(sizeof(type), (num)))))
#define m_new_obj(type) (static_cast<type *>(m_malloc(sizeof(type))))
#define m_renew(type, ptr, old_num, new_num) \
    (static_cast<type *>(m_realloc((ptr), ox_checked_size_mul(sizeof(type), (new_num)))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    (static_cast<type *>(m_realloc_maybe((ptr), ox_checked_size_mul(sizeof(type), (new_num)), (allow_move))))
#define m_del(type, ptr, num) m_free(ptr)
#define m_del_obj(type, ptr) m_free(ptr)

// ---- Assertions ----------------------------------------------------------
// Programming errors in native code stop the system: the handler prints
// "Assertion '%s' failed, at file %s:%d" and restarts into safe mode.
OX_NORETURN void ox_assert_fail(const char *expr, const char *file, int line);
#define ox_assert(e) ((e) ? (void)0 : ox_assert_fail(#e, __FILE__, __LINE__))
