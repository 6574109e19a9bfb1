// The complex type: a heap record of two single-precision parts, its
// construction, printing, unary operations, arithmetic and the read-only
// attributes real and imag.
#include "py/objcomplex.h"

#include <cmath>
#include <cstdint>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag) {
    ox_obj_complex_t *o = ox_obj_malloc(ox_obj_complex_t, &ox_type_complex);
    o->real = real;
    o->imag = imag;
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_complex_get(ox_obj_t self_in, ox_float_t *real, ox_float_t *imag) {
    const ox_obj_complex_t *self = static_cast<const ox_obj_complex_t *>(OX_OBJ_TO_PTR(self_in));
    *real = self->real;
    *imag = self->imag;
}

// complex(), complex(x), complex(real, imag).
static ox_obj_t complex_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return ox_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        if (ox_obj_is_str(args[0])) {
            size_t len;
            const char *s = ox_obj_str_get_data(args[0], &len);
            return ox_parse_num_decimal(s, len, true, true, nullptr);
        }
        if (ox_obj_is_exact_type(args[0], &ox_type_complex)) {
            return args[0];
        }
        ox_float_t real, imag;
        ox_obj_get_complex(args[0], &real, &imag);
        return ox_obj_new_complex(real, imag);
    }
    // real + imag * 1j, part by part. The cross terms are added only for an
    // argument that is itself complex, so that a plain number keeps its
    // signed zero (complex(0.0, -0.0) is -0j, not 0j).
    ox_float_t r_real, r_imag, i_real, i_imag;
    ox_obj_get_complex(args[0], &r_real, &r_imag);
    ox_obj_get_complex(args[1], &i_real, &i_imag);
    ox_float_t real = r_real;
    ox_float_t imag = i_real;
    if (ox_obj_is_exact_type(args[1], &ox_type_complex)) {
        real -= i_imag;
    }
    if (ox_obj_is_exact_type(args[0], &ox_type_complex)) {
        imag += r_imag;
    }
    return ox_obj_new_complex(real, imag);
}

// The parts print in the shortest text that reads back, without the ".0"
// of float printing: 2j, (1+2j), (1-2.5j), (nan+infj). A real part of -0.0
// is shown so that the sign survives: (-0+2j).
static void complex_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    (void)kind;
    ox_float_t real, imag;
    ox_obj_complex_get(o_in, &real, &imag);
    char buf[32];
    static_assert(sizeof(buf) >= OX_FORMAT_FLOAT_MIN_BUF_SIZE);
    if (real == 0 && !std::signbit(real)) {
        int len = ox_format_float(imag, buf, sizeof(buf), 'g', OX_FORMAT_FLOAT_PREC_SHORTEST, '\0');
        ox_print_strn(print, buf, static_cast<size_t>(len), 0, ' ', 0);
        ox_print_str(print, "j");
        return;
    }
    ox_print_str(print, "(");
    int len = ox_format_float(real, buf, sizeof(buf), 'g', OX_FORMAT_FLOAT_PREC_SHORTEST, '\0');
    ox_print_strn(print, buf, static_cast<size_t>(len), 0, ' ', 0);
    len = ox_format_float(imag, buf, sizeof(buf), 'g', OX_FORMAT_FLOAT_PREC_SHORTEST, '+');
    ox_print_strn(print, buf, static_cast<size_t>(len), 0, ' ', 0);
    ox_print_str(print, "j)");
}

// sqrt(real^2 + imag^2) with one fused multiply-add. Parts far from 1 are
// first scaled by a power of two (exact), so that the squares neither
// overflow nor underflow; an infinite part gives infinity even beside NaN.
static ox_float_t complex_modulus(ox_float_t real, ox_float_t imag) {
    if (std::isinf(real) || std::isinf(imag)) {
        return INFINITY;
    }
    ox_float_t m = std::fmax(std::fabs(real), std::fabs(imag));
    int scale = 0;
    if (m > 0x1p60f || (m < 0x1p-60f && m != 0)) {
        std::frexp(m, &scale);
        real = std::ldexp(real, -scale);
        imag = std::ldexp(imag, -scale);
    }
    ox_float_t r = std::sqrt(std::fma(real, real, imag * imag));
    return scale == 0 ? r : std::ldexp(r, scale);
}

static ox_obj_t complex_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    ox_float_t real, imag;
    ox_obj_complex_get(o_in, &real, &imag);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(real != 0 || imag != 0);
        case OX_UNARY_OP_HASH:
            // The small-int constructor wraps a word that does not fit.
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(real) ^ ox_float_hash(imag));
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_COMPLEX_MAYBE:
            return o_in;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_complex(-real, -imag);
        case OX_UNARY_OP_ABS:
            return ox_obj_new_float(complex_modulus(real, imag));
        default:
            return OX_OBJ_NULL;
    }
}

// (a + bj) / (c + dj); the divisor is not zero.
static ox_obj_t complex_divide(ox_float_t a, ox_float_t b, ox_float_t c, ox_float_t d) {
    if (d == 0) {
        return ox_obj_new_complex(a / c, b / c);
    }
    if (c == 0) {
        return ox_obj_new_complex(b / d, -a / d);
    }
    // Multiply by the conjugate and divide by |divisor|^2. A divisor far
    // from 1 is scaled by a power of two first (exact) and the quotient
    // scaled back, so that |divisor|^2 neither overflows nor underflows.
    ox_float_t m = std::fmax(std::fabs(c), std::fabs(d));
    if (std::isinf(m)) {
        // |divisor|^2 is infinite and the products may be too (inf / inf
        // is NaN): divide through by the larger part instead, so that a
        // finite dividend gives zeros.
        if (std::fabs(c) >= std::fabs(d)) {
            ox_float_t r = d / c;
            ox_float_t den = c + d * r;
            return ox_obj_new_complex((a + b * r) / den, (b - a * r) / den);
        }
        ox_float_t r = c / d;
        ox_float_t den = c * r + d;
        return ox_obj_new_complex((a * r + b) / den, (b * r - a) / den);
    }
    int scale = 0;
    if (m > 0x1p60f || m < 0x1p-60f) {
        std::frexp(m, &scale);
        c = std::ldexp(c, -scale);
        d = std::ldexp(d, -scale);
    }
    ox_float_t den = c * c + d * d;
    ox_float_t real = (a * c + b * d) / den;
    ox_float_t imag = (b * c - a * d) / den;
    if (scale != 0) {
        real = std::ldexp(real, -scale);
        imag = std::ldexp(imag, -scale);
    }
    return ox_obj_new_complex(real, imag);
}

// (a + bj) ** (c + dj).
static ox_obj_t complex_power(ox_float_t a, ox_float_t b, ox_float_t c, ox_float_t d) {
    if (c == 0 && d == 0) {
        // Anything to the power 0 is 1, an infinite or NaN base too.
        return ox_obj_new_complex(1, 0);
    }
    if (a == 0 && b == 0) {
        if (d != 0 || c < 0) {
            ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("0.0 to a complex power"));
        }
        return ox_obj_new_complex(0, 0);
    }
    // exp(w * log(z)), log(z) = log|z| + arg(z) j.
    ox_float_t log_mod = std::log(complex_modulus(a, b));
    ox_float_t arg = std::atan2(b, a);
    // A zero part of the exponent contributes nothing, also beside an
    // infinite log|z| (where 0 * inf would make the power NaN).
    ox_float_t x = c == 0 ? -(d * arg) : c * log_mod - d * arg;
    ox_float_t y = d == 0 ? c * arg : d * log_mod + c * arg;
    ox_float_t mod = std::exp(x);
    return ox_obj_new_complex(mod * std::cos(y), mod * std::sin(y));
}

ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag, ox_obj_t rhs_in) {
    // reflected: this operand is the right one of the operator as written.
    bool reflected;
    int opn = ox_binary_op_plain(op, &reflected);
    switch (opn) {
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_SUBTRACT:
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_TRUE_DIVIDE:
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_POWER:
            break;
        default:
            // Ordering, '%', divmod and the bit operators: not for complex
            // numbers (the operand is not even converted).
            return OX_OBJ_NULL;
    }
    ox_float_t rhs_real, rhs_imag;
    if (!ox_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return OX_OBJ_NULL;
    }
    if (reflected) {
        ox_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
    }
    switch (opn) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case OX_BINARY_OP_ADD:
            return ox_obj_new_complex(lhs_real + rhs_real, lhs_imag + rhs_imag);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_complex(lhs_real - rhs_real, lhs_imag - rhs_imag);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_complex(lhs_real * rhs_real - lhs_imag * rhs_imag,
                                      lhs_real * rhs_imag + lhs_imag * rhs_real);
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (rhs_real == 0 && rhs_imag == 0) {
                ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("complex divide by zero"));
            }
            return complex_divide(lhs_real, lhs_imag, rhs_real, rhs_imag);
        case OX_BINARY_OP_FLOOR_DIVIDE:
            ox_raise_TypeError(OX_ERROR_TEXT("can't truncate-divide a complex number"));
        default:  // OX_BINARY_OP_POWER
            return complex_power(lhs_real, lhs_imag, rhs_real, rhs_imag);
    }
}

static ox_obj_t complex_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_float_t real, imag;
    ox_obj_complex_get(lhs_in, &real, &imag);
    return ox_obj_complex_binary_op(op, real, imag, rhs_in);
}

// real and imag, read-only: a store or delete leaves dest as it is, which
// the runtime reports as an attribute that cannot be set.
static void complex_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    ox_float_t real, imag;
    ox_obj_complex_get(self_in, &real, &imag);
    if (attr == OX_QSTR_real) {
        dest[0] = ox_obj_new_float(real);
    } else if (attr == OX_QSTR_imag) {
        dest[0] = ox_obj_new_float(imag);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_complex, OX_QSTR_complex,
                         OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new,
                         complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
