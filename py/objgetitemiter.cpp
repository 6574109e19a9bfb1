// The __getitem__ iterator: iterates an object that has __getitem__ but no
// iterator by calling __getitem__ with 0, 1, 2, ... until it raises
// IndexError or StopIteration. It fits an iteration buffer.
#include "py/nlr.h"
#include "py/objiter.h"
#include "py/runtime.h"

static ox_obj_t getitem_iter_iternext(ox_obj_t self_in) {
    auto self = static_cast<ox_obj_getitem_iter_t *>(OX_OBJ_TO_PTR(self_in));
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_call_method_n_kw(1, 0, self->args);
        ox_obj_t index = self->args[2];
        if (ox_obj_is_small_int(index) && ox_obj_small_int_value(index) < OX_SMALL_INT_MAX) {
            self->args[2] = OX_OBJ_NEW_SMALL_INT(ox_obj_small_int_value(index) + 1);
        } else {
            // Past the small-int range the index goes on as a long int
            // rather than wrapping to a negative one.
            self->args[2] = ox_binary_op(OX_BINARY_OP_ADD, index, OX_OBJ_NEW_SMALL_INT(1));
        }
        nlr_pop();
        return value;
    }
    auto exc = static_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_StopIteration) || ox_obj_exception_match(exc, &ox_type_IndexError)) {
        return OX_OBJ_STOP_ITERATION;
    }
    nlr_raise(exc);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_getitem_iter, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         getitem_iter_iternext);

ox_obj_t ox_obj_new_getitem_iter(ox_obj_t *args, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_getitem_iter_t *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_getitem_iter_t *>(iter_buf)
                                                    : ox_obj_malloc(ox_obj_getitem_iter_t, &ox_type_getitem_iter);
    it->base.type = &ox_type_getitem_iter;
    it->args[0] = args[0];
    it->args[1] = args[1];
    it->args[2] = OX_OBJ_NEW_SMALL_INT(0);
    return OX_OBJ_FROM_PTR(it);
}
