// Bound methods: a function paired with the object it is called on.
#pragma once

#include "py/obj.h"

struct ox_obj_bound_meth_t {
    ox_obj_base_t base;
    ox_obj_t meth;
    ox_obj_t self;
};

extern const ox_obj_type_t ox_type_bound_meth;

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self);
// Calls meth with self in front of the n_args positional arguments and
// n_kw keyword pairs of args; the array is built on the pystack.
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args);
