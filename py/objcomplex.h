// The complex type: its record and the binary operation that the int and
// float types hand a complex operand to.
#pragma once

#include "py/obj.h"

// The binary operation op with a left operand of value lhs_real + lhs_imag j
// (an int or float already converted) and the right operand rhs_in; NULL
// when the operation is not supported.
ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag, ox_obj_t rhs_in);

// A complex number: two single-precision parts, immutable.
struct ox_obj_complex_t {
    ox_obj_base_t base;
    ox_float_t real;
    ox_float_t imag;
};

ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag);
void ox_obj_complex_get(ox_obj_t self_in, ox_float_t *real, ox_float_t *imag);
