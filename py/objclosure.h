// Closures: a bytecode function together with the cells of the enclosing
// variables it uses, passed to it in front of the call's arguments.
#pragma once

#include "py/obj.h"

struct ox_obj_closure_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    size_t n_closed;
    ox_obj_t closed[];  // the cells, in the order the compiler loaded them
};

extern const ox_obj_type_t ox_type_closure;

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed);
