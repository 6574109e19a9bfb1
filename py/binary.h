// Typed elements in raw memory: the sizes and alignments of the element
// typecodes, reading and writing array elements, integers of 1 to 8 bytes
// in either byte order, and the struct item reader and writer (with IEEE
// half precision).
#pragma once

#include "py/obj.h"

// The typecode of bytearray elements (unsigned bytes); not a character, so
// no array can be made with it from Python.
#define BYTEARRAY_TYPECODE (1)

// The size of an element of val_type in the given mode: '@' native (native
// alignment), '<' or '>' (alignment 1). Stores the alignment when palign is
// not null. Any other mode or typecode raises ValueError "bad typecode".
size_t ox_binary_get_size(char struct_type, char val_type, size_t *palign);

// The size of an element when val_type is a valid typecode in the mode,
// else 0 (nothing is raised).
size_t ox_binary_get_size_maybe(char struct_type, char val_type, size_t *palign);

// The same in line, over the table of element sizes by typecode character.
struct ox_binary_size_table_t {
    uint8_t size[128];
};
extern const ox_binary_size_table_t ox_binary_size_table;

static inline size_t ox_binary_get_size_inline(char struct_type, char val_type, size_t *palign) {
    unsigned code = static_cast<unsigned char>(val_type);
    size_t size = code < 128 ? ox_binary_size_table.size[code] : 0;
    if (size == 0) {
        return 0;
    }
    size_t align;
    switch (struct_type) {
        case '@':
            align = size;  // every native element is aligned to its size
            break;
        case '<':
        case '>':
            align = 1;
            break;
        default:
            return 0;
    }
    if (palign != nullptr) {
        *palign = align;
    }
    return size;
}

// Element index of a typed array at p, native byte order.
ox_obj_t ox_binary_get_val_array(char typecode, const void *p, size_t index);
// Converts val for an element of typecode and writes it to element index;
// a value that does not convert raises and writes nothing.
void ox_binary_set_val_array(char typecode, void *p, size_t index, ox_obj_t val);

// 1 to 8 bytes at src as an integer, sign- or zero-extended to 64 bits.
long long ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
// Writes the low bytes of the machine word val (val_sz bytes of it) into
// dest_sz bytes at dest; a shorter value is extended with its sign.
void ox_binary_set_int(size_t dest_sz, byte *dest, size_t val_sz, ox_uint_t val, bool big_endian);

// The struct item of val_type at *ptr in the given mode; in '@' mode *ptr is
// first aligned relative to p_base. *ptr advances past the item.
ox_obj_t ox_binary_get_val(char struct_type, char val_type, const byte *p_base, const byte **ptr);
void ox_binary_set_val(char struct_type, char val_type, ox_obj_t val, const byte *p_base, byte **ptr);

// IEEE 754 half precision to and from single precision bits.
uint32_t ox_binary_half_to_float_bits(uint16_t half);
uint16_t ox_binary_float_bits_to_half(uint32_t single);
