// The reversed type: the result of the sequence's __reversed__ method when
// it has one; otherwise the length is taken once and the items are fetched
// by subscription from the last one down to the first.
#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/runtime.h"

// The length of seq as an unsigned machine word: a range can hold more
// items than the signed word counts. A negative length counts as empty.
static ox_uint_t length_of(ox_obj_t seq) {
    ox_obj_t len = ox_obj_len(seq);
    if (ox_obj_is_small_int(len) || !ox_obj_is_exact_type(len, &ox_type_int)) {
        ox_int_t n = ox_obj_get_int(len);
        return n < 0 ? 0 : static_cast<ox_uint_t>(n);
    }
    if (ox_obj_int_sign(len) < 0) {
        return 0;
    }
    byte word[sizeof(ox_uint_t)];
    if (!mpz_as_bytes(&static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(len))->mpz, false, false, sizeof(word), word)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("overflow converting long int to machine word"));
    }
    ox_uint_t n = 0;
    for (size_t i = sizeof(word); i-- > 0;) {
        n = n << 8 | word[i];
    }
    return n;
}

static ox_obj_t reversed_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t seq = args[0];
    ox_obj_t dest[2];
    ox_load_method_maybe(seq, OX_QSTR___reversed__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_uint_t len = length_of(seq);
    ox_obj_reversed_t *o = ox_obj_malloc(ox_obj_reversed_t, type);
    o->seq = seq;
    o->cur_index = len;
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
