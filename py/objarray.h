// The typed, mutable buffers bytearray, array.array and memoryview: their
// one record, their iterator and their creators.
#pragma once

#include "py/binary.h"
#include "py/obj.h"

// One record for the three types. A bytearray or array owns its element
// block (len + free elements, never scanned by the collector); a memoryview
// points at the block of the object it views, from its first element, and
// keeps its start in `free` as an element offset.
struct ox_obj_array_t {
    ox_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;  // memoryview: the offset of its first element
    size_t len;
    void *items;
};
static_assert(sizeof(ox_obj_array_t) == 16, "array record is four words");

// The heap-string record keeps len and data where the array record keeps
// len and items, so the bytes methods read a bytearray as they read bytes.
#define OX_OBJ_ARRAY_LEN_OFFSET (8)
#define OX_OBJ_ARRAY_ITEMS_OFFSET (12)

// In a memoryview's typecode: the view may be written.
#define OX_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)
#define TYPECODE_MASK (0x7f)
// The largest spare count or view offset the 24-bit field holds.
#define OX_OBJ_ARRAY_FREE_MAX ((size_t{1} << 24) - 1)
#define memview_offset_max OX_OBJ_ARRAY_FREE_MAX

// The array iterator, built in the caller's iterator buffer.
struct ox_obj_array_it_t {
    ox_obj_base_t base;
    ox_obj_array_t *array;
    size_t offset;
    size_t cur;
};

extern const ox_obj_type_t ox_type_array;
extern const ox_obj_type_t ox_type_bytearray;
extern const ox_obj_type_t ox_type_memoryview;

// A new bytearray holding a copy of n bytes (zeros when items is null).
ox_obj_t ox_obj_new_bytearray(size_t n, const void *items);
// A new bytearray whose element block is items itself: a heap block of at
// least n bytes that the caller hands over.
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items);
// A view of nitems elements at items (foreign memory), offset 0; writable
// when typecode has OX_OBJ_ARRAY_TYPECODE_FLAG_RW.
ox_obj_t ox_obj_new_memoryview(byte typecode, size_t nitems, void *items);

// append and extend, shared with the string method table.
extern const struct ox_obj_fun_builtin_fixed_t ox_array_append_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_array_extend_obj;

// The array module.
struct ox_obj_module_t;
extern const ox_obj_module_t ox_module_array;

// The locals dictionaries of array and bytearray: runs of the string
// method table.
extern const struct ox_obj_dict_t ox_obj_array_locals_dict;
extern const struct ox_obj_dict_t ox_obj_bytearray_locals_dict;
