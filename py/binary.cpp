// Typed elements in raw memory: element sizes and alignments, array element
// conversion, integers of 1 to 8 bytes in either byte order, struct items
// and IEEE half precision. Every access goes through memcpy, since a view
// over a str or a cast view may place elements at any address.
#include "py/binary.h"

#include <bit>
#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

// ---- Sizes ---------------------------------------------------------------------------

// Element sizes by typecode character (0: no such typecode).
static constexpr ox_binary_size_table_t make_size_table() {
    ox_binary_size_table_t t{};
    t.size[BYTEARRAY_TYPECODE] = 1;
    const char *const by_size[4] = {"bBx", "hHe", "iIlLf", "qQd"};  // 1, 2, 4 and 8 bytes
    for (int g = 0; g < 4; g++) {
        for (const char *p = by_size[g]; *p != '\0'; p++) {
            t.size[static_cast<unsigned char>(*p)] = static_cast<uint8_t>(1 << g);
        }
    }
    return t;
}
constexpr ox_binary_size_table_t ox_binary_size_table = make_size_table();

size_t ox_binary_get_size_maybe(char struct_type, char val_type, size_t *palign) {
    return ox_binary_get_size_inline(struct_type, val_type, palign);
}

size_t ox_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = ox_binary_get_size_maybe(struct_type, val_type, palign);
    if (size == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    return size;
}

// ---- Integers in raw memory ---------------------------------------------------------------

long long ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    int delta;
    if (big_endian) {
        delta = 1;
    } else {
        delta = -1;
        src += size - 1;
    }
    // Starting from all ones sign-extends a negative value as its bytes
    // are shifted in from the most significant end.
    unsigned long long val = 0;
    if (is_signed && size > 0 && (*src & 0x80) != 0) {
        val = ~0ULL;
    }
    for (size_t i = 0; i < size; i++) {
        val = (val << 8) | *src;
        src += delta;
    }
    return static_cast<long long>(val);
}

void ox_binary_set_int(size_t dest_sz, byte *dest, size_t val_sz, ox_uint_t val, bool big_endian) {
    if (val_sz < dest_sz) {
        memset(dest, static_cast<ox_int_t>(val) < 0 ? 0xff : 0x00, dest_sz);
        if (big_endian) {
            dest += dest_sz - val_sz;
        }
        dest_sz = val_sz;
    }
    // Bytes beyond the machine word repeat its sign.
    byte sign = static_cast<ox_int_t>(val) < 0 ? 0xff : 0x00;
    for (size_t i = 0; i < dest_sz; i++) {
        byte b = i < sizeof(ox_uint_t) ? static_cast<byte>(val >> (8 * i)) : sign;
        dest[big_endian ? dest_sz - 1 - i : i] = b;
    }
}

// An integer object for a 64-bit value: a small int when it fits.
static ox_obj_t int_from_ll(long long v) {
    if (v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(v));
    }
    return ox_obj_new_int_from_ll(v);
}

static ox_obj_t int_from_ull(unsigned long long v) {
    if (v <= static_cast<unsigned long long>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(v));
    }
    return ox_obj_new_int_from_ull(v);
}

// ---- Half precision ----------------------------------------------------------------------

uint32_t ox_binary_half_to_float_bits(uint16_t half) {
    uint32_t m = half & 0x3ff;
    uint32_t e = (half >> 10) & 0x1f;
    uint32_t sign = static_cast<uint32_t>(half >> 15);
    uint32_t exponent;
    if (e == 31) {
        exponent = 255;
    } else if (e == 0) {
        if (m == 0) {
            return sign << 31;
        }
        // A subnormal: normalise the fraction, one exponent step per shift.
        exponent = 113;
        while ((m & 0x400) == 0) {
            m <<= 1;
            exponent--;
        }
        m &= 0x3ff;
    } else {
        exponent = e + 112;
    }
    return (sign << 31) | (exponent << 23) | (m << 13);
}

uint16_t ox_binary_float_bits_to_half(uint32_t single) {
    uint32_t sign = (single >> 31) << 15;
    uint32_t x = (single >> 23) & 0xff;
    uint32_t f = single & 0x7fffff;
    uint32_t m = (f >> 13) + ((f >> 12) & 1);  // rounded half up
    if (x == 255) {
        // Infinity stays infinity and a NaN stays a NaN: the fraction is
        // taken without rounding, so it cannot carry into the exponent.
        m = f >> 13;
        if (f != 0 && m == 0) {
            m = 0x200;
        }
        return static_cast<uint16_t>(sign | (31u << 10) | m);
    }
    if (x == 0) {
        return static_cast<uint16_t>(sign);
    }
    int e = static_cast<int>(x) - 112;
    if (e >= 31) {
        return static_cast<uint16_t>(sign | (31u << 10));
    }
    if (e >= 1) {
        // A rounding carry (m = 1024) raises the exponent, up to infinity.
        return static_cast<uint16_t>(sign | ((static_cast<uint32_t>(e) << 10) + m));
    }
    if (e >= -11) {
        uint32_t t = (1024 + m) >> -e;
        return static_cast<uint16_t>(sign | ((t >> 1) + (t & 1)));
    }
    return static_cast<uint16_t>(sign);
}

// ---- Array elements -----------------------------------------------------------------------

ox_obj_t ox_binary_get_val_array(char typecode, const void *p, size_t index) {
    const byte *src = static_cast<const byte *>(p);
    switch (typecode) {
        case 'b':
            return OX_OBJ_NEW_SMALL_INT(static_cast<int8_t>(src[index]));
        case BYTEARRAY_TYPECODE:
        case 'B':
            return OX_OBJ_NEW_SMALL_INT(src[index]);
        case 'f': {
            float v;
            memcpy(&v, src + index * 4, 4);
            return ox_obj_new_float(v);
        }
        case 'd': {
            double v;
            memcpy(&v, src + index * 8, 8);
            return ox_obj_new_float(static_cast<float>(v));
        }
        default: {
            size_t size = ox_binary_get_size_maybe('@', typecode, nullptr);
            if (size == 0 || typecode == 'e' || typecode == 'x') {
                return OX_OBJ_NEW_SMALL_INT(0);  // no element conversion
            }
            bool is_signed = typecode >= 'a' && typecode <= 'z';
            long long v = ox_binary_get_int(size, is_signed, false, src + index * size);
            return is_signed ? int_from_ll(v) : int_from_ull(static_cast<unsigned long long>(v));
        }
    }
}

// Whether v lies in the range of an integer element of typecode.
static bool int_element_in_range(char typecode, ox_int_t v) {
    switch (typecode) {
        case 'b':
            return v >= -128 && v <= 127;
        case BYTEARRAY_TYPECODE:
        case 'B':
            return v >= 0 && v <= 255;
        case 'h':
            return v >= -32768 && v <= 32767;
        case 'H':
            return v >= 0 && v <= 65535;
        case 'I':
        case 'L':
        case 'Q':
            return v >= 0;
        default:
            return true;  // i, l, q hold every machine word
    }
}

// A small int into an integer element of one, two or four bytes when it is
// in the element's range, as the general conversion would store it (low
// byte first); false leaves the conversion and its errors to that path.
static inline bool set_small_int_element(char typecode, byte *p, size_t index, ox_obj_t val) {
    if (!ox_obj_is_small_int(val)) {
        return false;
    }
    const ox_int_t v = ox_obj_small_int_value(val);
    size_t size;
    ox_int_t lo;
    ox_int_t hi;
    switch (typecode) {
        case BYTEARRAY_TYPECODE: case 'B': size = 1, lo = 0, hi = 0xff; break;
        case 'b': size = 1, lo = -0x80, hi = 0x7f; break;
        case 'H': size = 2, lo = 0, hi = 0xffff; break;
        case 'h': size = 2, lo = -0x8000, hi = 0x7fff; break;
        case 'I': case 'L': size = 4, lo = 0, hi = OX_SMALL_INT_MAX; break;
        case 'i': case 'l': size = 4, lo = OX_SMALL_INT_MIN, hi = OX_SMALL_INT_MAX; break;
        default: return false;
    }
    if (v < lo || v > hi) {
        return false;
    }
    const uint32_t u = static_cast<uint32_t>(v);
    byte *e = p + index * size;
    for (size_t i = 0; i < size; i++) {
        e[i] = static_cast<byte>(u >> (8 * i));
    }
    return true;
}

void ox_binary_set_val_array(char typecode, void *p, size_t index, ox_obj_t val) {
    if (set_small_int_element(typecode, static_cast<byte *>(p), index, val)) {
        return;
    }
    size_t size = ox_binary_get_size_maybe('@', typecode, nullptr);
    if (size == 0 || typecode == 'e' || typecode == 'x') {
        return;  // no element conversion: nothing is written
    }
    // The element is built apart and copied in only once it converted, so
    // that a failed conversion leaves the memory as it was.
    byte tmp[8];
    if (typecode == 'f') {
        float f = ox_obj_get_float(val);
        memcpy(tmp, &f, 4);
    } else if (typecode == 'd') {
        double d = ox_obj_get_float(val);
        memcpy(tmp, &d, 8);
    } else {
        bool is_signed = typecode >= 'a' && typecode <= 'z';
        if (ox_obj_is_exact_type(val, &ox_type_int)) {
            ox_obj_int_to_bytes(val, size, tmp, false, is_signed, true);
        } else {
            ox_int_t v = ox_obj_get_int(val);
            if (!int_element_in_range(typecode, v)) {
                ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("integer out of range"));
            }
            ox_binary_set_int(size, tmp, sizeof(ox_int_t), static_cast<ox_uint_t>(v), false);
        }
    }
    memcpy(static_cast<byte *>(p) + index * size, tmp, size);
}

// ---- Struct items -------------------------------------------------------------------------

// The position of the next item: in native mode rounded up to the item's
// alignment, measured from the start of the packed data.
static size_t item_offset(char struct_type, size_t align, const byte *p_base, const byte *ptr) {
    size_t offset = static_cast<size_t>(ptr - p_base);
    if (struct_type == '@' && align > 1) {
        offset = (offset + align - 1) & ~(align - 1);
    }
    return offset;
}

ox_obj_t ox_binary_get_val(char struct_type, char val_type, const byte *p_base, const byte **ptr) {
    size_t align;
    size_t size = ox_binary_get_size(struct_type, val_type, &align);
    const byte *p = p_base + item_offset(struct_type, align, p_base, *ptr);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    switch (val_type) {
        case 'f': {
            uint32_t bits = static_cast<uint32_t>(ox_binary_get_int(4, false, big_endian, p));
            return ox_obj_new_float(std::bit_cast<float>(bits));
        }
        case 'd': {
            uint64_t bits = static_cast<uint64_t>(ox_binary_get_int(8, false, big_endian, p));
            return ox_obj_new_float(static_cast<float>(std::bit_cast<double>(bits)));
        }
        case 'e': {
            uint16_t half = static_cast<uint16_t>(ox_binary_get_int(2, false, big_endian, p));
            return ox_obj_new_float(std::bit_cast<float>(ox_binary_half_to_float_bits(half)));
        }
        default: {
            bool is_signed = (val_type >= 'a' && val_type <= 'z');
            long long v = ox_binary_get_int(size, is_signed, big_endian, p);
            return is_signed ? int_from_ll(v) : int_from_ull(static_cast<unsigned long long>(v));
        }
    }
}

void ox_binary_set_val(char struct_type, char val_type, ox_obj_t val, const byte *p_base, byte **ptr) {
    size_t align;
    size_t size = ox_binary_get_size(struct_type, val_type, &align);
    byte *p = const_cast<byte *>(p_base) + item_offset(struct_type, align, p_base, *ptr);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    switch (val_type) {
        case 'x':
            *p = 0;
            return;
        case 'f': {
            float f = ox_obj_get_float(val);
            ox_binary_set_int(4, p, 4, std::bit_cast<uint32_t>(f), big_endian);
            return;
        }
        case 'd': {
            uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(ox_obj_get_float(val)));
            // Two 4-byte halves, the high one first for big-endian.
            ox_binary_set_int(4, p + (big_endian ? 0 : 4), 4, static_cast<uint32_t>(bits >> 32), big_endian);
            ox_binary_set_int(4, p + (big_endian ? 4 : 0), 4, static_cast<uint32_t>(bits), big_endian);
            return;
        }
        case 'e': {
            uint16_t half = ox_binary_float_bits_to_half(std::bit_cast<uint32_t>(ox_obj_get_float(val)));
            ox_binary_set_int(2, p, 2, half, big_endian);
            return;
        }
        default: {
            bool is_signed = val_type >= 'a' && val_type <= 'z';
            // Long integers and small values get the overflow checks of
            // int.to_bytes; other objects convert to a machine word first.
            ox_obj_t int_val = val;
            if (!ox_obj_is_small_int(val) && !ox_obj_is_exact_type(val, &ox_type_int)) {
                int_val = ox_obj_new_int(ox_obj_get_int(val));
            }
            byte tmp[8];
            ox_obj_int_to_bytes(int_val, size, tmp, big_endian, is_signed, true);
            memcpy(p, tmp, size);
            return;
        }
    }
}
