// The portable struct engine. A format is an optional byte-order prefix and
// items, each an optional decimal count and a typecode; counts and sizes are
// computed with checked arithmetic, so no format can make a size wrap.
#include "py/structpack.h"

#include <cstring>

#include "py/binary.h"
#include "py/objint.h"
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

// Reads the byte-order prefix of the text s of len bytes.
struct_fmt_t fmt_start_text(const char *s, size_t len) {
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

struct_fmt_t fmt_start(ox_obj_t fmt_in) {
    size_t len;
    const char *s = ox_obj_str_get_data(fmt_in, &len);
    return fmt_start_text(s, len);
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

// Integers of 1, 2, 4 or 8 bytes in either byte order, read and written
// whole (the other sizes never occur in a struct item).
inline uint32_t load_u32(size_t size, bool big_endian, const byte *p) {
    switch (size) {
        case 1:
            return p[0];
        case 2: {
            uint16_t v;
            memcpy(&v, p, 2);
            return big_endian ? __builtin_bswap16(v) : v;
        }
        default: {
            uint32_t v;
            memcpy(&v, p, 4);
            return big_endian ? __builtin_bswap32(v) : v;
        }
    }
}

typedef shared_modules_struct_item_t layout_item_t;
typedef shared_modules_struct_layout_t layout_t;

// The layouts of the formats read last, with their texts: a program packs
// and unpacks a few formats over and over, and the text alone fixes the
// layout. Only short formats whose items a layout holds whole are kept,
// and only once they have been read without an error.
constexpr size_t MEMO_TEXT_MAX = 24;
constexpr size_t MEMO_ENTRIES = 2;

struct layout_memo_t {
    size_t len;  // 0: unused
    char text[MEMO_TEXT_MAX];
    layout_t layout;
};

layout_memo_t layout_memo[MEMO_ENTRIES];
size_t layout_memo_next;

// A layout's record and its kept items (the rest of the array is unused).
void copy_layout(layout_t *to, const layout_t *from) {
    memcpy(to, from, offsetof(layout_t, items) + from->n_kept * sizeof(layout_item_t));
}

}  // namespace

// The format item by item, raising what calcsize raises, in the same order:
// fmt_next's errors, then advance's.
void shared_modules_struct_layout(ox_obj_t fmt_in, layout_t *layout) {
    size_t text_len;
    const char *text = ox_obj_str_get_data(fmt_in, &text_len);
    const bool memo_fits = text_len - 1 < MEMO_TEXT_MAX;
    if (memo_fits) {
        for (const layout_memo_t &m : layout_memo) {
            if (m.len == text_len && memcmp(m.text, text, text_len) == 0) {
                copy_layout(layout, &m.layout);
                layout->fmt = fmt_in;
                return;
            }
        }
    }
    struct_fmt_t fmt = fmt_start_text(text, text_len);
    const char mode = fmt.mode;
    layout->fmt = fmt_in;
    layout->mode = mode;
    layout->all_kept = true;
    size_t n_kept = 0;
    size_t size = 0;
    size_t n_values = 0;
    const char *p = fmt.p;
    const char *const end = fmt.end;
    while (p < end) {
        size_t count = 1;
        if (is_digit(*p)) {
            count = 0;
            while (p < end && is_digit(*p)) {
                count = checked_add(checked_mul(count, 10), static_cast<size_t>(*p - '0'));
                p++;
            }
            if (p >= end) {
                ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));  // a count without a typecode
            }
        }
        const char type = *p++;
        size_t elem_size = 0;
        size_t align = 1;
        if (type == 's') {
            size = checked_add(size, count);
            n_values = checked_add(n_values, 1);
        } else {
            elem_size = ox_binary_get_size_inline(mode, type, &align);
            if (elem_size == 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
            }
            if (count != 0) {
                size = checked_add(size, align - 1) & ~(align - 1);
                size = checked_add(size, checked_mul(count, elem_size));
            }
            if (type != 'x') {
                n_values = checked_add(n_values, count);
            }
        }
        if (n_kept == SHARED_MODULES_STRUCT_ITEMS_MAX) {
            layout->all_kept = false;
            continue;
        }
        layout_item_t &kept = layout->items[n_kept++];
        kept.count = count;
        kept.type = type;
        kept.size = static_cast<uint8_t>(elem_size);
        kept.align = static_cast<uint8_t>(align);
    }
    layout->n_kept = n_kept;
    layout->size = size;
    layout->n_values = n_values;
    if (memo_fits && layout->all_kept) {
        layout_memo_t &m = layout_memo[layout_memo_next];
        layout_memo_next = (layout_memo_next + 1) % MEMO_ENTRIES;
        m.len = text_len;
        memcpy(m.text, text, text_len);
        copy_layout(&m.layout, layout);
        m.layout.fmt = OX_OBJ_NULL;  // the memo holds no heap object
    }
}

namespace {

// Walks the items of a layout: its kept items, or the format afresh when
// it has more than a layout keeps (it was read whole once, so it raises
// nothing now).
struct layout_walk_t {
    const layout_t *layout;
    struct_fmt_t fmt;
    size_t k;
    layout_item_t read;  // the item read last from the format
};

void walk_start(layout_walk_t *w, const layout_t *layout) {
    w->layout = layout;
    w->k = 0;
    if (!layout->all_kept) {
        w->fmt = fmt_start(layout->fmt);
    }
}

// The next item, or null after the last.
const layout_item_t *walk_next_read(layout_walk_t *w);

inline const layout_item_t *walk_next(layout_walk_t *w) {
    if (w->layout->all_kept) {
        return w->k == w->layout->n_kept ? nullptr : &w->layout->items[w->k++];
    }
    return walk_next_read(w);
}

const layout_item_t *walk_next_read(layout_walk_t *w) {
    struct_item_t item;
    if (!fmt_next(&w->fmt, &item)) {
        return nullptr;
    }
    layout_item_t *out = &w->read;
    out->count = item.count;
    out->type = item.type;
    out->size = 0;
    out->align = 1;
    if (item.type != 's') {
        size_t align;
        out->size = static_cast<uint8_t>(ox_binary_get_size(w->fmt.mode, item.type, &align));
        out->align = static_cast<uint8_t>(align);
    }
    return out;
}

// The position of the next element of an item: in native mode rounded up
// to its alignment, measured from the start of the packed data.
inline size_t element_offset(char mode, size_t align, const byte *p_base, const byte *p) {
    size_t offset = static_cast<size_t>(p - p_base);
    if (mode == '@' && align > 1) {
        offset = (offset + align - 1) & ~(align - 1);
    }
    return offset;
}

// One element read: integers of up to 4 bytes here, the rest as
// ox_binary_get_val reads them.
ox_obj_t read_element(char mode, const layout_item_t &item, const byte *p_base, const byte **ptr) {
    if (item.size <= 4 && item.type != 'f' && item.type != 'e') {
        const byte *p = p_base + element_offset(mode, item.align, p_base, *ptr);
        *ptr = p + item.size;
        uint32_t u = load_u32(item.size, mode == '>', p);
        bool is_signed = item.type >= 'a' && item.type <= 'z';
        if (is_signed) {
            // Sign-extend from the element's width.
            unsigned shift = 32 - 8 * item.size;
            int32_t v = static_cast<int32_t>(u << shift) >> shift;
            // A value beyond the small ints is made as ox_binary_get_val
            // makes it (the same record).
            return OX_SMALL_INT_FITS(v) ? OX_OBJ_NEW_SMALL_INT(v) : ox_obj_new_int_from_ll(v);
        }
        return u <= static_cast<uint32_t>(OX_SMALL_INT_MAX) ? OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(u))
                                                            : ox_obj_new_int_from_ull(u);
    }
    return ox_binary_get_val(mode, item.type, p_base, ptr);
}

// One element written: a small int into an integer element directly (the
// range checks of int.to_bytes run before anything is written), the rest
// as ox_binary_set_val writes them.
void write_element(char mode, const layout_item_t &item, ox_obj_t val, const byte *p_base, byte **ptr) {
    if (ox_obj_is_small_int(val) && item.type != 'f' && item.type != 'd' && item.type != 'e' && item.type != 'x') {
        byte *p = const_cast<byte *>(p_base) + element_offset(mode, item.align, p_base, *ptr);
        const bool is_signed = item.type >= 'a' && item.type <= 'z';
        const bool big_endian = mode == '>';
        const ox_int_t v = ox_obj_small_int_value(val);
        const size_t size = item.size;
        *ptr = p + size;
        // In range (as int.to_bytes counts it): the bytes are stored
        // directly; otherwise int.to_bytes raises its error.
        bool fits = is_signed || v >= 0;
        if (fits && size <= 3) {
            int32_t half = int32_t{1} << (8 * size - 1);
            fits = is_signed ? v >= -half && v < half : v < 2 * half;
        }
        if (!fits) {
            ox_obj_int_to_bytes(val, size, p, big_endian, is_signed, true);
            return;
        }
        uint32_t u = static_cast<uint32_t>(v);
        switch (size) {
            case 1:
                p[0] = static_cast<byte>(u);
                break;
            case 2: {
                uint16_t h = static_cast<uint16_t>(u);
                h = big_endian ? __builtin_bswap16(h) : h;
                memcpy(p, &h, 2);
                break;
            }
            case 4:
                u = big_endian ? __builtin_bswap32(u) : u;
                memcpy(p, &u, 4);
                break;
            default:
                ox_obj_int_to_bytes(val, size, p, big_endian, is_signed, true);
                break;
        }
        return;
    }
    ox_binary_set_val(mode, item.type, val, p_base, ptr);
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

void shared_modules_struct_pack_into(const layout_t *layout, byte *p, size_t n_args, const ox_obj_t *args) {
    const char mode = layout->mode;
    layout_walk_t walk;
    walk_start(&walk, layout);
    const byte *p_base = p;
    size_t i = 0;  // counts every value item, given or not
    while (const layout_item_t *next = walk_next(&walk)) {
        const layout_item_t &item = *next;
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
            struct_item_t pad = {item.count, item.type};
            size_t offset = advance(mode, &pad, static_cast<size_t>(p - p_base));
            memset(p, 0, offset - static_cast<size_t>(p - p_base));
            p = const_cast<byte *>(p_base) + offset;
        } else if (i >= n_args) {
            // No values left: the items take their room and write nothing.
            struct_item_t rest = {item.count, item.type};
            p = const_cast<byte *>(p_base) + advance(mode, &rest, static_cast<size_t>(p - p_base));
            i = checked_add(i, item.count);
        } else {
            for (size_t k = 0; k < item.count; k++) {
                if (i < n_args) {
                    write_element(mode, item, args[i], p_base, &p);
                } else {
                    struct_item_t one = {1, item.type};
                    p = const_cast<byte *>(p_base) + advance(mode, &one, static_cast<size_t>(p - p_base));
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

ox_obj_t shared_modules_struct_unpack_from(const layout_t *layout, const byte *p, const byte *end_p, bool exact_size) {
    size_t len = static_cast<size_t>(end_p - p);
    if (exact_size && len != layout->size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer size must match format"));
    }
    if (len < layout->size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    const char mode = layout->mode;
    ox_obj_tuple_t *tuple = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_obj_new_tuple(layout->n_values, nullptr)));
    layout_walk_t walk;
    walk_start(&walk, layout);
    const byte *p_base = p;
    size_t i = 0;
    while (const layout_item_t *next = walk_next(&walk)) {
        const layout_item_t &item = *next;
        if (item.type == 's') {
            tuple->items[i++] = ox_obj_new_bytes(p, item.count);
            p += item.count;
        } else if (item.type == 'x') {
            struct_item_t pad = {item.count, item.type};
            p = p_base + advance(mode, &pad, static_cast<size_t>(p - p_base));
        } else {
            for (size_t j = 0; j < item.count; j++) {
                tuple->items[i++] = read_element(mode, item, p_base, &p);
            }
        }
    }
    return OX_OBJ_FROM_PTR(tuple);
}
