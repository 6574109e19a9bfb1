// The portable struct engine. A format is an optional byte-order prefix and
// items, each an optional decimal count and a typecode; counts and sizes are
// computed with checked arithmetic, so no format can make a size wrap.
#include "py/structpack.h"

#include <cstring>

#include "py/binary.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// A format being walked: its text, its mode and the current item.
struct struct_fmt_t {
    const char *p;
    const char *end;
    char mode;  // '@', '<', '>' or '=' (which has no sizes)
};

struct struct_item_t {
    size_t count;
    char type;
};

OX_NORETURN void raise_too_long() { ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("total struct size too long")); }

size_t checked_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        raise_too_long();
    }
    return r;
}

size_t checked_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        raise_too_long();
    }
    return r;
}

// Reads the byte-order prefix.
struct_fmt_t fmt_start(ox_obj_t fmt_in) {
    size_t len;
    const char *s = ox_obj_str_get_data(fmt_in, &len);
    struct_fmt_t fmt = {s, s + len, '@'};
    if (len > 0) {
        switch (*s) {
            case '!':
                fmt.mode = '>';
                fmt.p++;
                break;
            case '@':
            case '<':
            case '>':
            case '=':
                fmt.mode = *s;
                fmt.p++;
                break;
            default:
                break;
        }
    }
    return fmt;
}

// The digit class of the character classes (ASCII digits only).
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next item, or false at the end of the format.
bool fmt_next(struct_fmt_t *fmt, struct_item_t *item) {
    if (fmt->p >= fmt->end) {
        return false;
    }
    size_t count = 1;
    if (is_digit(*fmt->p)) {
        count = 0;
        while (fmt->p < fmt->end && is_digit(*fmt->p)) {
            count = checked_add(checked_mul(count, 10), static_cast<size_t>(*fmt->p - '0'));
            fmt->p++;
        }
        if (fmt->p >= fmt->end) {
            ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));  // a count without a typecode
        }
    }
    item->count = count;
    item->type = *fmt->p++;
    return true;
}

// The offset after count items of type placed at offset.
size_t advance(char mode, const struct_item_t *item, size_t offset) {
    if (item->type == 's') {
        return checked_add(offset, item->count);
    }
    size_t align;
    size_t size = ox_binary_get_size(mode, item->type, &align);
    if (item->count == 0) {
        return offset;
    }
    // Items of one kind follow each other aligned, since every size is a
    // multiple of its alignment: only the first is rounded up.
    offset = checked_add(offset, align - 1) & ~(align - 1);
    return checked_add(offset, checked_mul(item->count, size));
}

}  // namespace

size_t shared_modules_struct_calcsize(ox_obj_t fmt_in) {
    struct_fmt_t fmt = fmt_start(fmt_in);
    struct_item_t item;
    size_t size = 0;
    while (fmt_next(&fmt, &item)) {
        size = advance(fmt.mode, &item, size);
    }
    return size;
}

void shared_modules_struct_pack_into(ox_obj_t fmt_in, byte *p, byte *end_p, size_t n_args, const ox_obj_t *args) {
    (void)end_p;
    struct_fmt_t fmt = fmt_start(fmt_in);
    struct_item_t item;
    const byte *p_base = p;
    size_t i = 0;  // counts every value item, given or not
    while (fmt_next(&fmt, &item)) {
        if (item.type == 's') {
            if (i < n_args) {
                ox_buffer_info_t info;
                ox_get_buffer_raise(args[i], &info, OX_BUFFER_READ);
                size_t n = info.len < item.count ? info.len : item.count;
                memcpy(p, info.buf, n);
                memset(p + n, 0, item.count - n);
            }
            p += item.count;
            i++;
        } else if (item.type == 'x') {
            size_t offset = advance(fmt.mode, &item, static_cast<size_t>(p - p_base));
            memset(p, 0, offset - static_cast<size_t>(p - p_base));
            p = const_cast<byte *>(p_base) + offset;
        } else if (i >= n_args) {
            // No values left: the items take their room and write nothing.
            p = const_cast<byte *>(p_base) + advance(fmt.mode, &item, static_cast<size_t>(p - p_base));
            i = checked_add(i, item.count);
        } else {
            for (size_t k = 0; k < item.count; k++) {
                if (i < n_args) {
                    ox_binary_set_val(fmt.mode, item.type, args[i], p_base, &p);
                } else {
                    struct_item_t one = {1, item.type};
                    p = const_cast<byte *>(p_base) + advance(fmt.mode, &one, static_cast<size_t>(p - p_base));
                }
                i++;
            }
        }
    }
    if (i != n_args) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), static_cast<qstr>(OX_QSTR_values),
                                 static_cast<int>(i));
    }
}

ox_obj_t shared_modules_struct_unpack_from(ox_obj_t fmt_in, const byte *p, const byte *end_p, bool exact_size) {
    // Count the results and measure the format first, then check the data.
    // The first items are kept, so that a short format is read once.
    struct_fmt_t fmt = fmt_start(fmt_in);
    struct_item_t item;
    struct_item_t kept[16];
    size_t n_kept = 0;
    bool all_kept = true;
    size_t n_items = 0;
    size_t size = 0;
    while (fmt_next(&fmt, &item)) {
        if (n_kept < OX_ARRAY_SIZE(kept)) {
            kept[n_kept++] = item;
        } else {
            all_kept = false;
        }
        size = advance(fmt.mode, &item, size);
        if (item.type == 's') {
            n_items = checked_add(n_items, 1);
        } else if (item.type != 'x') {
            n_items = checked_add(n_items, item.count);
        }
    }
    size_t len = static_cast<size_t>(end_p - p);
    if (exact_size && len != size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer size must match format"));
    }
    if (len < size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    ox_obj_tuple_t *tuple = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_obj_new_tuple(n_items, nullptr)));
    fmt = fmt_start(fmt_in);
    const byte *p_base = p;
    size_t i = 0;
    for (size_t k = 0; all_kept ? k < n_kept : fmt_next(&fmt, &item); k++) {
        if (all_kept) {
            item = kept[k];
        }
        if (item.type == 's') {
            tuple->items[i++] = ox_obj_new_bytes(p, item.count);
            p += item.count;
        } else if (item.type == 'x') {
            p = p_base + advance(fmt.mode, &item, static_cast<size_t>(p - p_base));
        } else {
            for (size_t j = 0; j < item.count; j++) {
                tuple->items[i++] = ox_binary_get_val(fmt.mode, item.type, p_base, &p);
            }
        }
    }
    return OX_OBJ_FROM_PTR(tuple);
}
