// The zip type: each step takes one item from every iterator in order; the
// first exhausted iterator ends it, and zip() yields nothing.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static ox_obj_t zip_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    ox_obj_zip_t *o = ox_obj_malloc_var(ox_obj_zip_t, iters, ox_obj_t, n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = ox_getiter(args[i], nullptr);
    }
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t zip_iternext(ox_obj_t self_in) {
    ox_obj_zip_t *self = static_cast<ox_obj_zip_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->n_iters == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t first = ox_iternext(self->iters[0]);
    if (first == OX_OBJ_STOP_ITERATION) {
        return OX_OBJ_STOP_ITERATION;
    }
    // The tuple is made once the first item is there.
    ox_obj_tuple_t *tuple = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_obj_new_tuple(self->n_iters, nullptr)));
    tuple->items[0] = first;
    for (size_t i = 1; i < self->n_iters; i++) {
        tuple->items[i] = OX_OBJ_NULL;
    }
    for (size_t i = 1; i < self->n_iters; i++) {
        ox_obj_t next = ox_iternext(self->iters[i]);
        if (next == OX_OBJ_STOP_ITERATION) {
            // The items already taken in this step are dropped with the tuple.
            m_free(tuple);
            return OX_OBJ_STOP_ITERATION;
        }
        tuple->items[i] = next;
    }
    return OX_OBJ_FROM_PTR(tuple);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_zip, OX_QSTR_zip, OX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, zip_make_new, iter,
                         zip_iternext);
