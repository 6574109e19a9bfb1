// The reversed type: the result of the sequence's __reversed__ method when
// it has one; otherwise the length is taken once and the items are fetched
// by subscription from the last one down to the first.
#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/runtime.h"

static ox_obj_t reversed_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t seq = args[0];
    ox_obj_t dest[2];
    ox_load_method_maybe(seq, OX_QSTR___reversed__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_int_t len = ox_obj_get_int(ox_obj_len(seq));
    ox_obj_reversed_t *o = ox_obj_malloc(ox_obj_reversed_t, type);
    o->seq = seq;
    // A negative length counts as empty.
    o->cur_index = len < 0 ? 0 : static_cast<ox_uint_t>(len);
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t reversed_iternext(ox_obj_t self_in) {
    ox_obj_reversed_t *self = static_cast<ox_obj_reversed_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->cur_index == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    self->cur_index--;
    return ox_obj_subscr(self->seq, ox_obj_new_int_from_uint(self->cur_index), OX_OBJ_SENTINEL);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_reversed, OX_QSTR_reversed, OX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         reversed_make_new, iter, reversed_iternext);
