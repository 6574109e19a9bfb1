// Bound methods: what an attribute load gives for a method found on an
// object's class. Calling one calls the function with the object first.
#include "py/objboundmeth.h"

#include <cstring>

#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"

// Words of the frame array for the arguments of a call with self in front.
#define SMALL_CALL_ARGS (8)

ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Few arguments (an __init__ of a few parameters) go in a frame array.
    if (n_args + 2 * n_kw < SMALL_CALL_ARGS) {
        ox_obj_t args2[SMALL_CALL_ARGS];
        args2[0] = self;
        for (size_t i = 0, n = n_args + 2 * n_kw; i < n; i++) {
            args2[i + 1] = args[i];
        }
        if (ox_obj_is_exact_type(meth, &ox_type_fun_bc)) {
            return ox_obj_fun_bc_call(meth, n_args + 1, n_kw, args2);
        }
        return ox_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    }
    // The counts come from the caller's own arrays, but an overflowing size
    // must not turn into a short block.
    size_t n_total = ox_checked_size_add(ox_checked_size_add(n_args, 1), ox_checked_size_mul(n_kw, 2));
    ox_obj_t *args2 = static_cast<ox_obj_t *>(ox_pystack_alloc(ox_checked_size_mul(n_total, sizeof(ox_obj_t))));
    args2[0] = self;
    if (n_total > 1) {
        memcpy(args2 + 1, args, (n_total - 1) * sizeof(ox_obj_t));
    }
    ox_obj_t res = ox_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    // A raise passing through here resets the pystack itself.
    ox_pystack_free(args2);
    return res;
}

static ox_obj_t bound_meth_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(self_in));
    return ox_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // bound methods take no stores
    }
    // Other attributes are those of the function.
    auto self = static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(self_in));
    ox_load_method_maybe(self->meth, attr, dest);
}

static ox_obj_t bound_meth_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto self = static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(self_in));
    if (op == OX_UNARY_OP_HASH) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(self->meth) ^ ox_obj_word(self->self)));
    }
    return OX_OBJ_NULL;
}

static ox_obj_t bound_meth_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_exact_type(rhs_in, &ox_type_bound_meth)) {
        return OX_OBJ_NULL;
    }
    auto lhs = static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(lhs_in));
    auto rhs = static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(rhs_in));
    return ox_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bound_meth, OX_QSTR_bound_method, OX_TYPE_FLAG_NONE, call, bound_meth_call, unary_op,
                         bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self) {
    ox_obj_bound_meth_t *o = ox_obj_malloc(ox_obj_bound_meth_t, &ox_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return OX_OBJ_FROM_PTR(o);
}
