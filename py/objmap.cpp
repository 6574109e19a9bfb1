// The map type: map(function, iterable, ...) calls function with one item
// from every iterator per step; the first exhausted iterator ends it.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/runtime.h"

static ox_obj_t map_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, OX_OBJ_FUN_ARGS_MAX, false));
    ox_obj_map_t *o = ox_obj_malloc_var(ox_obj_map_t, iters, ox_obj_t, n_args - 1, type);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = ox_getiter(args[i + 1], nullptr);
    }
    return OX_OBJ_FROM_PTR(o);
}

// Up to this many arguments are collected on the C stack; more go to a
// fresh heap array that is released after the call.
#define MAP_STACK_ARGS (4)

static ox_obj_t map_iternext(ox_obj_t self_in) {
    ox_obj_map_t *self = static_cast<ox_obj_map_t *>(OX_OBJ_TO_PTR(self_in));
    ox_obj_t stack_args[MAP_STACK_ARGS] = {};
    ox_obj_t *nargs = self->n_iters <= MAP_STACK_ARGS ? stack_args : m_new(ox_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ox_obj_t next = ox_iternext(self->iters[i]);
        if (next == OX_OBJ_STOP_ITERATION) {
            if (nargs != stack_args) {
                m_del(ox_obj_t, nargs, self->n_iters);
            }
            return OX_OBJ_STOP_ITERATION;
        }
        nargs[i] = next;
    }
    ox_obj_t result = ox_call_function_n_kw(self->fun, self->n_iters, 0, nargs);
    if (nargs != stack_args) {
        m_del(ox_obj_t, nargs, self->n_iters);
    }
    return result;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_map, OX_QSTR_map, OX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, map_make_new, iter,
                         map_iternext);
