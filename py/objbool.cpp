// The bool type: False and True are immediate words; arithmetic treats them
// as the ints 0 and 1.
#include "py/argcheck.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Tells the two values apart by comparing the object word with ox_const_true, so no record is
// read. Operators swap the bool for a small int and dispatch again through the runtime, which
// leaves the results to the int code.
static void bool_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    bool value = self_in == ox_const_true;
    if (kind == PRINT_JSON) {
        ox_print_str(print, value ? "true" : "false");
    } else {
        ox_print_str(print, value ? "True" : "False");
    }
}

static ox_obj_t bool_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    return n_args == 0 ? ox_const_false : ox_obj_new_bool(ox_obj_is_true(args[0]));
}

static ox_obj_t bool_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    // Length is declined with null, meaning unsupported, before the int sees it.
    if (op == OX_UNARY_OP_LEN) {
        return OX_OBJ_NULL;
    }
    return ox_unary_op(op, OX_OBJ_NEW_SMALL_INT(o_in == ox_const_true));
}

static ox_obj_t bool_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // Only the left operand is converted; rhs_in passes through unchanged. True + 2 is dispatched
    // again as 1 + 2.
    return ox_binary_op(op, OX_OBJ_NEW_SMALL_INT(lhs_in == ox_const_true), rhs_in);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bool, OX_QSTR_bool, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON,
                         make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op,
                         bool_binary_op);
