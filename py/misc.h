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
// Messages that the firmware raises or prints are constant texts passed as
// ox_rom_error_text_t and printed through the "%S" directive. The type is
// distinct from char* so that a compressed form can replace the plain text
// without touching the callers.
struct ox_rom_error_text_s;
typedef const ox_rom_error_text_s *ox_rom_error_text_t;
#define OX_ERROR_TEXT(s) (reinterpret_cast<ox_rom_error_text_t>(static_cast<const char *>(s)))
#define OX_COMPRESSED_ROM_TEXT(s) OX_ERROR_TEXT(s)
// The expanded text of a message (plain texts expand to themselves).
static inline const char *ox_error_text_str(ox_rom_error_text_t t) {
    return reinterpret_cast<const char *>(t);
}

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
