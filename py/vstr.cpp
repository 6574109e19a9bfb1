// vstr_t: growable byte buffers. All size arithmetic is checked, so a
// request that would wrap raises MemoryError instead of corrupting memory.
#include "py/vstr.h"

#include <cstdarg>
#include <cstring>

#include "py/oxprint.h"
#include "py/runtime.h"

// Builds byte strings in place: len counts the bytes in use, alloc the bytes available. Appends
// and inserts reserve room through vstr_ensure_extra, which may move the buffer, so a pointer into
// it obtained earlier goes stale once a later call grows it. Cuts only shift bytes and lower len;
// alloc stays. A buffer comes either from m_malloc or from the caller with fixed_buf set, and the
// latter is neither reallocated nor freed here. No terminating NUL is maintained during edits;
// vstr_null_terminated_str writes one on request, beyond len.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc(alloc));
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // Here len + 1 would wrap to 0, giving a one-byte buffer whose len claimed SIZE_MAX bytes.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// The printer holds the address of the vstr, not of its buffer, so growth does no harm, but the
// vstr must outlive the printer's use.
void vstr_init_print(vstr_t *vstr, size_t alloc, ox_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// len and alloc keep their old values, so initialise the vstr again before reusing it.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

// Also frees the struct itself, so it suits a vstr from vstr_new, not one embedded or on the
// stack.
void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// A fixed buffer cannot grow: raise with no message, contents unchanged.
OX_NORETURN static void vstr_fixed_overflow() { ox_raise_msg(&ox_type_RuntimeError, nullptr); }

// Returns the start of the added space, at the old alloc rather than at len, and leaves len alone.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = ox_checked_size_add(vstr->alloc, size);
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    char *p = new_buf + vstr->alloc;
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
    return p;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    size_t need = ox_checked_size_add(vstr->len, size);
    if (need <= vstr->alloc) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // ((len + size + 16) with the low three bits cleared) + 8.
    size_t new_alloc = ox_checked_size_add(ox_checked_size_add(need, 16) & ~size_t{7}, 8);
    // For len 10 and size 20, need is 30, 46 rounds down to 40 and new_alloc is 48. The 17 to 24
    // spare bytes let short appends follow without reallocating.
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
}

void vstr_hint_size(vstr_t *vstr, size_t size) { vstr_ensure_extra(vstr, size); }

// The new bytes already count in len but are unwritten; the caller must fill them.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // A full fixed buffer raises here, so its owner must leave one byte spare for the NUL.
    if (vstr->len == vstr->alloc) {
        (void)vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    char *p = vstr_add_len(vstr, 1);
    *p = static_cast<char>(b);
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    ox_assert(c < 0x110000);
    if (c < 0x80) {
        vstr_add_byte(vstr, static_cast<byte>(c));
    } else if (c < 0x800) {
        char *p = vstr_add_len(vstr, 2);
        p[0] = static_cast<char>(0xc0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // For example, 0x20ac becomes e2 82 ac.
        char *p = vstr_add_len(vstr, 3);
        p[0] = static_cast<char>(0xe0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[2] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        char *p = vstr_add_len(vstr, 4);
        p[0] = static_cast<char>(0xf0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[3] = static_cast<char>(0x80 | (c & 0x3f));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // Text taken from the buffer itself (a printer appending its own
    // contents) must be found again after growing moves the buffer.
    uintptr_t s = reinterpret_cast<uintptr_t>(str);
    // Compared as integers because ordering pointers into unrelated objects is unspecified in C++.
    uintptr_t b = reinterpret_cast<uintptr_t>(vstr->buf);
    if (vstr->buf != nullptr && s >= b && s < b + vstr->len) {
        size_t offset = s - b;
        char *p = vstr_add_len(vstr, len);
        memmove(p, vstr->buf + offset, len);
        return;
    }
    char *p = vstr_add_len(vstr, len);
    memmove(p, str, len);
}

char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        // Inserting 2 bytes at 1 in "abcd" moves "bcd" to offset 3; the gap keeps old bytes until
        // the caller writes it.
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    char *p = vstr_ins_blank_bytes(vstr, byte_pos, 1);
    *p = static_cast<char>(b);
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    // Byte-indexed: callers pass byte positions of ASCII text.
    ox_assert(chr < 0x80);
    vstr_ins_byte(vstr, char_pos, static_cast<byte>(chr));
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) { vstr_cut_out_bytes(vstr, 0, bytes_to_cut); }

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Compare without forming byte_pos + bytes_to_cut, which may wrap.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        // With len 10, cutting 3 bytes at 4 moves the 3 bytes from offset 7 down to 4, leaving len
        // 7.
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut,
                vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

// Appends to the existing contents; pieces printed before a fixed buffer overflows remain in it.
void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    ox_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    ox_vprintf(&print, fmt, ap);
    va_end(ap);
}
