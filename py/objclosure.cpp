// Closures: calling one calls its function with the cells first. Small
// argument arrays are built on the machine stack, larger ones in the heap.
#include "py/objclosure.h"

#include <cstring>

#include "py/runtime.h"

// Words of the combined argument array that fit on the machine stack.
#define CLOSURE_STACK_ARGS_WORDS (5)

static ox_obj_t closure_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<ox_obj_closure_t *>(OX_OBJ_TO_PTR(self_in));
    // Cells, positional arguments and keyword pairs, checked so that no
    // count can wrap into a short array.
    size_t n_given = ox_checked_size_add(n_args, ox_checked_size_mul(n_kw, 2));
    size_t n_total = ox_checked_size_add(self->n_closed, n_given);
    size_t n_pos = ox_checked_size_add(self->n_closed, n_args);
    if (n_total <= CLOSURE_STACK_ARGS_WORDS) {
        ox_obj_t args2[CLOSURE_STACK_ARGS_WORDS];
        memcpy(args2, self->closed, self->n_closed * sizeof(ox_obj_t));
        if (n_given != 0) {
            memcpy(args2 + self->n_closed, args, n_given * sizeof(ox_obj_t));
        }
        return ox_call_function_n_kw(self->fun, n_pos, n_kw, args2);
    }
    ox_obj_t *args2 = m_new(ox_obj_t, n_total);
    memcpy(args2, self->closed, self->n_closed * sizeof(ox_obj_t));
    if (n_given != 0) {
        memcpy(args2 + self->n_closed, args, n_given * sizeof(ox_obj_t));
    }
    ox_obj_t res = ox_call_function_n_kw(self->fun, n_pos, n_kw, args2);
    // A raise leaves the block to the collector.
    m_del(ox_obj_t, args2, n_total);
    return res;
}

static void closure_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // loads only
    }
    auto self = static_cast<ox_obj_closure_t *>(OX_OBJ_TO_PTR(self_in));
    ox_load_method_maybe(self->fun, attr, dest);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_closure, OX_QSTR_closure, OX_TYPE_FLAG_BINDS_SELF, call, closure_call, attr,
                         closure_attr);

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed) {
    ox_obj_closure_t *o = ox_obj_malloc_var(ox_obj_closure_t, closed, ox_obj_t, n_closed, &ox_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(ox_obj_t));
    return OX_OBJ_FROM_PTR(o);
}
