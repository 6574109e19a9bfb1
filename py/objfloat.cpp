// The float type: single-precision values packed in the handle, float(),
// their printing, unary operations and arithmetic.
#include "py/objfloat.h"

#include <cmath>
#include <cstdint>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void float_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t) {
    ox_print_float(print, ox_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, OX_FORMAT_FLOAT_PREC_SHORTEST);
}

// float(): 0.0; text (anything with a readable buffer) is parsed without an
// imaginary part; a float is itself; anything else converts as a number.
static ox_obj_t float_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_obj_new_float(0.0f);
    }
    ox_buffer_info_t bufinfo;
    if (ox_get_buffer(args[0], &bufinfo, OX_BUFFER_READ)) {
        return ox_parse_num_decimal(static_cast<const char *>(bufinfo.buf), bufinfo.len, false, false, nullptr);
    }
    if (ox_obj_is_float(args[0])) {
        return args[0];
    }
    return ox_obj_new_float(ox_obj_get_float(args[0]));
}

// The hash of a float is its value truncated toward zero to a machine word
// (NaN gives 0, the infinities the word limits), so integral floats hash
// like the equal ints. From 2^31 on, a float is an integer m * 2^k whose
// equal long integer hashes as its low 32 bits (negated for negative
// values); the same reduction is taken here, where saturating would give
// equal numbers different hashes.
ox_int_t ox_float_hash(ox_float_t f) {
    if (std::isnan(f)) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? INT32_MAX : INT32_MIN;
    }
    ox_float_t mag = std::fabs(f);
    if (mag < 2147483648.0f) {
        return static_cast<ox_int_t>(f);
    }
    int bexp;
    ox_float_t frac = frexpf(mag, &bexp);  // mag = frac * 2^bexp, frac in [0.5, 1)
    uint32_t m = static_cast<uint32_t>(ldexpf(frac, 24));
    int k = bexp - 24;  // at least 8 here
    uint32_t low = k >= 32 ? 0 : m << k;
    if (f < 0) {
        low = 0u - low;
    }
    return static_cast<ox_int_t>(low);  // modulo 2^32
}

ox_obj_t ox_obj_float_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    ox_float_t val = ox_obj_float_get(o_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(val != 0);
        case OX_UNARY_OP_HASH:
            // The small-int constructor wraps a word that does not fit, the
            // same reduction long integers apply to their hashes.
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(val));
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_FLOAT_MAYBE:
            return o_in;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-val);
        case OX_UNARY_OP_ABS:
            return ox_obj_new_float(std::fabs(val));
        default:
            return OX_OBJ_NULL;
    }
}

void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y) {
    ox_float_t dividend = *x;
    ox_float_t divisor = *y;
    ox_float_t mod = fmodf(dividend, divisor);
    ox_float_t div = (dividend - mod) / divisor;
    if (mod == 0) {
        // A zero remainder carries the sign of the divisor.
        mod = std::copysign(0.0f, divisor);
    } else if ((mod < 0) != (divisor < 0)) {
        mod += divisor;
        div -= 1;
    }
    ox_float_t floordiv;
    if (div != 0) {
        // div is integral up to rounding; snap it to the nearest integer.
        floordiv = floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1;
        }
    } else {
        floordiv = std::copysign(0.0f, dividend / divisor);
    }
    *x = floordiv;
    *y = mod;
}

ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs_in) {
    // reflected: this operand is the right one of the operator as written.
    bool reflected;
    int opn = ox_binary_op_plain(op, &reflected);
    if (ox_obj_is_exact_type(rhs_in, &ox_type_complex)) {
        // A complex operand belongs to the complex rules (its own type has
        // already declined a reflected operator).
        if (reflected) {
            return OX_OBJ_NULL;
        }
        return ox_obj_complex_binary_op(static_cast<ox_binary_op_t>(opn), lhs_val, 0, rhs_in);
    }
    ox_float_t rhs_val;
    if (!ox_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return OX_OBJ_NULL;
    }
    // A long integer beyond the float range converts to infinity, but it
    // compares as the finite number it is: beyond every finite float and
    // short of the infinity of its sign.
    double cmp_lhs = lhs_val, cmp_rhs = rhs_val;
    if (std::isinf(rhs_val) && ox_obj_is_exact_type(rhs_in, &ox_type_int)) {
        cmp_rhs = std::copysign(0x1p200, rhs_val);
    }
    if (reflected) {
        ox_float_t t = lhs_val;
        lhs_val = rhs_val;
        rhs_val = t;
        double u = cmp_lhs;
        cmp_lhs = cmp_rhs;
        cmp_rhs = u;
    }
    switch (opn) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(cmp_lhs < cmp_rhs);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(cmp_lhs > cmp_rhs);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(cmp_lhs == cmp_rhs);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(cmp_lhs <= cmp_rhs);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(cmp_lhs >= cmp_rhs);
        case OX_BINARY_OP_ADD:
            return ox_obj_new_float(lhs_val + rhs_val);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_float(lhs_val - rhs_val);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_float(lhs_val * rhs_val);
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (rhs_val == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_float(lhs_val / rhs_val);
        case OX_BINARY_OP_FLOOR_DIVIDE:
            if (rhs_val == 0) {
                ox_raise_ZeroDivisionError();
            }
            ox_obj_float_divmod(&lhs_val, &rhs_val);
            return ox_obj_new_float(lhs_val);
        case OX_BINARY_OP_MODULO: {
            if (rhs_val == 0) {
                ox_raise_ZeroDivisionError();
            }
            ox_float_t r = fmodf(lhs_val, rhs_val);
            if (r == 0) {
                r = std::copysign(0.0f, rhs_val);
            } else if ((r < 0) != (rhs_val < 0)) {
                r += rhs_val;
            }
            return ox_obj_new_float(r);
        }
        case OX_BINARY_OP_POWER:
            if (lhs_val == 0 && rhs_val < 0 && !std::isinf(rhs_val)) {
                ox_raise_ZeroDivisionError();
            }
            if (lhs_val < 0 && std::isfinite(lhs_val) && std::isfinite(rhs_val) && rhs_val != floorf(rhs_val)) {
                // A negative base with a fractional exponent has a complex
                // power, answered by the complex rules. An infinite base
                // has no finite logarithm for them (its power came out as
                // NaN); powf gives its limit, infinity or zero.
                return ox_obj_complex_binary_op(OX_BINARY_OP_POWER, lhs_val, 0, ox_obj_new_float(rhs_val));
            }
            return ox_obj_new_float(powf(lhs_val, rhs_val));
        case OX_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                ox_raise_ZeroDivisionError();
            }
            ox_float_t x = lhs_val, y = rhs_val;
            ox_obj_float_divmod(&x, &y);
            ox_obj_t items[2] = {ox_obj_new_float(x), ox_obj_new_float(y)};
            return ox_obj_new_tuple(2, items);
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    return ox_obj_float_binary_op(op, ox_obj_float_get(lhs_in), rhs_in);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_float, OX_QSTR_float,
                         OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new, print, float_print, unary_op, ox_obj_float_unary_op, binary_op,
                         float_binary_op);
