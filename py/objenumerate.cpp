// The enumerate type: yields (count, item) tuples over an iterable, the
// count starting at start (0 by default).
#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static ox_obj_t enumerate_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_iterable, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = nullptr}},
        {OX_QSTR_start, OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_obj_enumerate_t *o = ox_obj_malloc(ox_obj_enumerate_t, type);
    o->iter = ox_getiter(vals[ARG_iterable].u_obj, nullptr);
    o->cur = vals[ARG_start].u_int;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t enumerate_iternext(ox_obj_t self_in) {
    ox_obj_enumerate_t *self = static_cast<ox_obj_enumerate_t *>(OX_OBJ_TO_PTR(self_in));
    ox_obj_t next = ox_iternext(self->iter);
    if (next == OX_OBJ_STOP_ITERATION) {
        return OX_OBJ_STOP_ITERATION;
    }
    int64_t count = self->cur;
    // The count starts from a machine word, so 64 bits cannot run out in
    // practice; the check keeps the arithmetic defined all the same.
    if (__builtin_add_overflow(count, 1, &self->cur)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    ox_obj_t items[2] = {
        count >= OX_SMALL_INT_MIN && count <= OX_SMALL_INT_MAX ? OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(count))
                                                               : ox_obj_new_int_from_ll(count),
        next,
    };
    return ox_obj_new_tuple(2, items);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_enumerate, OX_QSTR_enumerate, OX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         enumerate_make_new, iter, enumerate_iternext);
