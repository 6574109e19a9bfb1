// The filter type: yields the items of an iterable for which function(item)
// is true; a None function tests the item itself.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/runtime.h"

static ox_obj_t filter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    ox_obj_filter_t *o = ox_obj_malloc(ox_obj_filter_t, type);
    o->fun = args[0];
    o->iter = ox_getiter(args[1], nullptr);
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t filter_iternext(ox_obj_t self_in) {
    ox_obj_filter_t *self = static_cast<ox_obj_filter_t *>(OX_OBJ_TO_PTR(self_in));
    ox_obj_t next;
    while ((next = ox_iternext(self->iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_t test = self->fun == ox_const_none ? next : ox_call_function_1(self->fun, next);
        if (ox_obj_is_true(test)) {
            return next;
        }
    }
    return OX_OBJ_STOP_ITERATION;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_filter, OX_QSTR_filter, OX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, filter_make_new,
                         iter, filter_iternext);
