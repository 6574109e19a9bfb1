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

// A named tuple type that the firmware defines as a constant (such as
// time.struct_time): the layout of ox_obj_namedtuple_type_t with room for
// its N field names, and its own constructor. Define one with
// OX_DEFINE_CONST_NAMEDTUPLE_TYPE and use it through
// ox_obj_namedtuple_const_type_as_type.
template <size_t N>
struct ox_obj_namedtuple_const_type_t {
    ox_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OX_SLOT_NUM];
    const void *slots[OX_NAMEDTUPLE_NUM_SLOTS];
    size_t n_fields;
    qstr fields[N];
};

// The slot functions every named tuple type shares.
void ox_obj_namedtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind);
void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);

// Slot indexes (in the order of ox_type_slot_id_t) and slots of a named
// tuple type: make_new, print, unary_op, binary_op, attr, subscr, iter,
// parent.
#define OX_NAMEDTUPLE_SLOT_INDEX {1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0}
#define OX_NAMEDTUPLE_SLOTS(make_new_fun) \
    {reinterpret_cast<const void *>(make_new_fun), reinterpret_cast<const void *>(ox_obj_namedtuple_print), \
     reinterpret_cast<const void *>(ox_obj_tuple_unary_op), reinterpret_cast<const void *>(ox_obj_tuple_binary_op), \
     reinterpret_cast<const void *>(ox_obj_namedtuple_attr), reinterpret_cast<const void *>(ox_obj_tuple_subscr), \
     reinterpret_cast<const void *>(ox_obj_tuple_getiter), &ox_type_tuple}

#define OX_DEFINE_CONST_NAMEDTUPLE_TYPE(type_name, name_qstr, make_new_fun, n_fields_, ...) \
    const ox_obj_namedtuple_const_type_t<n_fields_> type_name = {{&ox_type_type}, \
        OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, static_cast<uint16_t>(name_qstr), OX_NAMEDTUPLE_SLOT_INDEX, \
        OX_NAMEDTUPLE_SLOTS(make_new_fun), n_fields_, {__VA_ARGS__}}

template <size_t N>
inline const ox_obj_type_t *ox_obj_namedtuple_const_type_as_type(const ox_obj_namedtuple_const_type_t<N> *t) {
    static_assert(offsetof(ox_obj_namedtuple_const_type_t<N>, slots) == offsetof(ox_obj_namedtuple_type_t, slots));
    static_assert(offsetof(ox_obj_namedtuple_const_type_t<N>, fields) == offsetof(ox_obj_namedtuple_type_t, fields));
    return reinterpret_cast<const ox_obj_type_t *>(t);
}

// A new instance of a named tuple type with its n items.
ox_obj_t ox_obj_new_namedtuple(const ox_obj_type_t *type, size_t n, const ox_obj_t *items);

// Makes a named tuple type called name with n_fields interned field names.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
ox_obj_t ox_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);

// namedtuple(name, fields): fields a str split on whitespace, or a list or
// tuple of str.
extern const struct ox_obj_fun_builtin_fixed_t ox_collections_namedtuple_obj;
