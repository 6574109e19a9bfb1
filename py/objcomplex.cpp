// The complex type: a record of two single-precision parts, and the binary
// operation with a converted left operand.
#include "py/objcomplex.h"

#include "py/oxprint.h"
#include "py/runtime.h"

OX_DEFINE_CONST_OBJ_TYPE(ox_type_complex, OX_QSTR_complex,
                         OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE);

// Complex arithmetic is not built yet: every operation answers "not
// supported", so the caller reports the unsupported operand types.
ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag, ox_obj_t rhs_in) {
    (void)op;
    (void)lhs_real;
    (void)lhs_imag;
    (void)rhs_in;
    return OX_OBJ_NULL;
}
