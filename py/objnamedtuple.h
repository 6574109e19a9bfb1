// Named tuples: types made at run time by namedtuple(name, fields), each a
// heap type record with room for 8 slots followed by its field names; the
// instances are tuples of that type.
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

#define OX_NAMEDTUPLE_NUM_SLOTS (8)

// The layout of ox_obj_type_t with a fixed slot array, then the fields.
struct ox_obj_namedtuple_type_t {
    ox_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OX_SLOT_NUM];
    const void *slots[OX_NAMEDTUPLE_NUM_SLOTS];
    size_t n_fields;
    qstr fields[];
};
static_assert(offsetof(ox_obj_namedtuple_type_t, flags) == offsetof(ox_obj_type_t, flags));
static_assert(offsetof(ox_obj_namedtuple_type_t, name) == offsetof(ox_obj_type_t, name));
static_assert(offsetof(ox_obj_namedtuple_type_t, slot_index) == offsetof(ox_obj_type_t, slot_index_make_new));
static_assert(offsetof(ox_obj_namedtuple_type_t, slots) == offsetof(ox_obj_type_t, slots));

// A named tuple instance is a tuple whose type is a named tuple type.
typedef ox_obj_tuple_t ox_obj_namedtuple_t;

// The type record of a named tuple type seen as a type.
static inline const ox_obj_type_t *ox_obj_namedtuple_type_as_type(const ox_obj_namedtuple_type_t *t) {
    return reinterpret_cast<const ox_obj_type_t *>(t);
}

// Makes a named tuple type called name with n_fields interned field names.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
ox_obj_t ox_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);

// namedtuple(name, fields): fields a str split on whitespace, or a list or
// tuple of str.
extern const struct ox_obj_fun_builtin_fixed_t ox_collections_namedtuple_obj;
