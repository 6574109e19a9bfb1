// Special methods as callable objects: __getitem__, __setitem__,
// __delitem__ and __contains__ for the locals dicts of native types, so
// that Python code can call them explicitly (through super(), say).
#include "py/objfun.h"
#include "py/runtime.h"

// The subscription of the dict (load, store, delete); what is not a dict
// gets the generic subscription's errors.
static ox_obj_t op_getitem(ox_obj_t self_in, ox_obj_t key_in) { return ox_obj_subscr(self_in, key_in, OX_OBJ_SENTINEL); }
OX_DEFINE_CONST_FUN_OBJ_2(ox_op_getitem_obj, op_getitem);

// d.__setitem__(k, v) and d.__delitem__(k) return None, as the statements do.
static ox_obj_t op_setitem(ox_obj_t self_in, ox_obj_t key_in, ox_obj_t value_in) {
    ox_obj_subscr(self_in, key_in, value_in);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(ox_op_setitem_obj, op_setitem);

static ox_obj_t op_delitem(ox_obj_t self_in, ox_obj_t key_in) {
    ox_obj_subscr(self_in, key_in, OX_OBJ_NULL);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_op_delitem_obj, op_delitem);

// The container answers through its binary_op slot; the runtime's operator
// covers a slot that does not answer, so the result is never null.
static ox_obj_t op_contains(ox_obj_t lhs_in, ox_obj_t rhs_in) {
    return ox_binary_op(OX_BINARY_OP_CONTAINS, lhs_in, rhs_in);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_op_contains_obj, op_contains);
