// Tuple records and the tuple interface: a length and the items inline
// after it; the shared empty tuple; the tuple iterator built in the
// caller's iterator buffer; attribute tuples (tuples whose items are also
// reachable by field name).
#pragma once

#include "py/obj.h"
#include "py/sequence.h"

struct ox_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[];
};

struct ox_rom_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_rom_obj_t items[];
};

// A constant tuple of exactly N items with the layout of ox_rom_obj_tuple_t,
// for constants written in C++ (not every compiler initialises a flexible
// array member).
template <size_t N>
struct ox_rom_obj_tuple_n_t {
    ox_obj_base_t base;
    size_t len;
    ox_rom_obj_t items[N];
};
static_assert(offsetof(ox_rom_obj_tuple_n_t<1>, items) == offsetof(ox_rom_obj_tuple_t, items));

// The tuple iterator, a sequence iterator over a tuple.
typedef ox_obj_seq_it_t ox_obj_tuple_it_t;

extern const ox_obj_tuple_t ox_const_empty_tuple_obj;
#define ox_const_empty_tuple (OX_OBJ_FROM_PTR(&ox_const_empty_tuple_obj))

// n = 0 gives the shared empty tuple; items NULL leaves the slots to fill.
ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
// True for tuples and every tuple-compatible type (named tuples, attribute
// tuples): those whose iterator is the tuple iterator.
bool ox_obj_is_tuple_compatible(ox_const_obj_t o);

// The tuple slots, shared with the tuple-compatible types.
ox_obj_t ox_obj_tuple_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
void ox_obj_tuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind);
ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);

// Attribute tuples: read-only results whose items are also attributes
// named by fields (a static array of n names), printed as (x=1, y=2).
extern const ox_obj_type_t ox_type_attrtuple;
ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items);
// Prints the items of a tuple as name=value pairs separated by ", ".
void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, ox_obj_tuple_t *o);
