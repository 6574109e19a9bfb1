// The float type's arithmetic: the binary operations on a float left
// operand, floor division with its remainder, and the type's slots.
#pragma once

#include "py/obj.h"

// The binary operation with a float left operand of value lhs_val. The
// right operand must convert to float; otherwise the answer is NULL (not
// supported). Reflected operators are answered with the operands swapped.
ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs_in);
// Floor division: *x becomes the floor quotient and *y the remainder,
// which takes the sign of the divisor. The divisor must be non-zero.
void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y);
// The hash of a float value: truncated toward zero to a machine word (NaN
// 0, the infinities the word limits); from 2^31 on the low 32 bits of the
// equal integer, as that integer hashes. Complex parts hash the same way.
ox_int_t ox_float_hash(ox_float_t f);
ox_obj_t ox_obj_float_unary_op(ox_unary_op_t op, ox_obj_t o_in);
