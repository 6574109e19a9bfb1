// The math module: single-precision functions of the C library over
// ox_obj_get_float, with the two domain checks (sqrt of a negative number,
// log of a non-positive number or base 1).
#include <cfloat>
#include <cmath>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"


namespace {

// Does not return, so the callers' checks need no return after it and the code below them may
// assume a valid argument.
OX_NORETURN void domain_error() { ox_raise_ValueError(OX_ERROR_TEXT("math domain error")); }

ox_obj_t new_float(float f) { return ox_obj_new_float(f); }
// Arguments are narrowed to single precision before any calculation, so large ints lose low
// digits: 16777217 arrives as 16777216.
float arg(ox_obj_t o) { return ox_obj_get_float(o); }

// One-argument functions with no domain check.
#define MATH_FUN_1(name, expr)                                      \
    ox_obj_t math_##name(ox_obj_t x_in) {                           \
        float x = arg(x_in);                                        \
        return new_float(expr);                                     \
    }                                                               \
    OX_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name);
// The expression is pasted in as text and must use the names x and y. Each use also defines
// math_<name>_obj, the object the globals table refers to.
#define MATH_FUN_2(name, expr)                                      \
    ox_obj_t math_##name(ox_obj_t x_in, ox_obj_t y_in) {            \
        float x = arg(x_in);                                        \
        float y = arg(y_in);                                        \
        return new_float(expr);                                     \
    }                                                               \
    OX_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name);

// Out-of-range arguments raise nothing here: the C library's result is returned as it is, so
// acos(2) gives NaN and exp(1000) gives infinity. The factors of radians and degrees are pi/180
// and 180/pi, so radians(180) is about 3.14159.
MATH_FUN_1(exp, std::exp(x))
MATH_FUN_1(cos, std::cos(x))
MATH_FUN_1(sin, std::sin(x))
MATH_FUN_1(tan, std::tan(x))
MATH_FUN_1(acos, std::acos(x))
MATH_FUN_1(asin, std::asin(x))
MATH_FUN_1(atan, std::atan(x))
MATH_FUN_1(fabs, std::fabs(x))
MATH_FUN_1(radians, x * 0.017453292f)
MATH_FUN_1(degrees, x * 57.295776f)
MATH_FUN_2(pow, std::pow(x, y))
MATH_FUN_2(atan2, std::atan2(x, y))
MATH_FUN_2(copysign, std::copysign(x, y))
MATH_FUN_2(fmod, std::fmod(x, y))

ox_obj_t math_sqrt(ox_obj_t x_in) {
    float x = arg(x_in);
    // The comparison is false for NaN and for -0.0, so both go on to sqrt, which returns them
    // unchanged.
    if (x < 0) {
        domain_error();
    }
    return new_float(std::sqrt(x));
}
OX_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

// log(x[, base]) = logf(x) / logf(base).
ox_obj_t math_log(size_t n_args, const ox_obj_t *args) {
    float x = arg(args[0]);
    // Zero is refused too, where the C function would give minus infinity. NaN compares false and
    // comes out as NaN.
    if (x <= 0) {
        domain_error();
    }
    float l = std::log(x);
    // The object below admits one or two arguments, so past this return args[1] exists.
    if (n_args == 1) {
        return new_float(l);
    }
    float base = arg(args[1]);
    // Base 1 has logarithm 0 and would make the division below divide by zero. A valid case:
    // log(8, 2) is about 2.0794 / 0.6931, or 3, subject to float rounding. The base is converted
    // only after x has passed its own check, so a bad x is reported first.
    if (base <= 0 || base == 1) {
        domain_error();
    }
    return new_float(l / std::log(base));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// Rounding happens in float and the result is then made an int, not a float. For -1.5, ceil gives
// -1, floor gives -2 and trunc gives -1.
ox_obj_t math_ceil(ox_obj_t x_in) { return ox_obj_new_int_from_float(std::ceil(arg(x_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_ceil);

ox_obj_t math_floor(ox_obj_t x_in) { return ox_obj_new_int_from_float(std::floor(arg(x_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_floor);

ox_obj_t math_trunc(ox_obj_t x_in) { return ox_obj_new_int_from_float(std::trunc(arg(x_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_trunc);

// Infinity exceeds FLT_MAX, and NaN fails every ordered comparison, so both give False.
ox_obj_t math_isfinite(ox_obj_t x_in) { return ox_obj_new_bool(std::fabs(arg(x_in)) <= FLT_MAX); }
OX_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);

// Not simply the negation of isfinite: NaN fails this comparison as well, so it is neither finite
// nor infinite.
ox_obj_t math_isinf(ox_obj_t x_in) { return ox_obj_new_bool(std::fabs(arg(x_in)) > FLT_MAX); }
OX_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);

ox_obj_t math_isnan(ox_obj_t x_in) { return ox_obj_new_bool(std::isnan(arg(x_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

// frexp(x) = (mantissa, exponent as an int).
ox_obj_t math_frexp(ox_obj_t x_in) {
    int e = 0;
    // A finite nonzero x gives a mantissa of magnitude from 0.5 up to but not including 1, with x
    // = m * 2**e: 8.0 gives (0.5, 4). Zero gives (0.0, 0).
    float m = std::frexp(arg(x_in), &e);
    ox_obj_t items[2] = {new_float(m), ox_obj_new_int(e)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// ldexp(x, n): n converted to a float and truncated to an int exponent.
// Exponents beyond what a float can reach are limited first (the result
// saturates at the same value), so the conversion is always defined; a
// NaN exponent gives NaN.
ox_obj_t math_ldexp(ox_obj_t x_in, ox_obj_t n_in) {
    float x = arg(x_in);
    float n = arg(n_in);
    // This must come before the limiting step: NaN fails both comparisons there and would reach
    // the cast to int, which is undefined for it.
    if (std::isnan(n)) {
        return new_float(NAN);
    }
    // Finite nonzero floats lie between about 2**-149 and 2**128, so a shift of 1000 already
    // overflows or underflows any of them: ldexp(1.0, 5000) becomes a shift by 1000 and gives
    // infinity. The cast drops the fraction, so 2.9 shifts by 2.
    n = n > 1000.0f ? 1000.0f : n < -1000.0f ? -1000.0f : n;
    return new_float(std::ldexp(x, static_cast<int>(n)));
}
OX_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// modf(x) = (fractional part, integral part).
ox_obj_t math_modf(ox_obj_t x_in) {
    float whole = 0;
    // Both parts are floats and carry the sign of x: -3.25 gives (-0.25, -3.0).
    float frac = std::modf(arg(x_in), &whole);
    ox_obj_t items[2] = {new_float(frac), new_float(whole)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

}  // namespace

// A function is reachable from Python only through its row here, so a new MATH_FUN_1 or MATH_FUN_2
// line needs one as well. The constants e and pi are stored directly as objects rather than
// through the member macro.
static const ox_rom_map_elem_t math_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_math)},
    {OX_ROM_QSTR(OX_QSTR_e), ox_const_float_e},
    {OX_ROM_QSTR(OX_QSTR_pi), ox_const_float_pi},
    OX_MODULE_MEMBER(OX_QSTR_sqrt, math_sqrt_obj),
    OX_MODULE_MEMBER(OX_QSTR_pow, math_pow_obj),
    OX_MODULE_MEMBER(OX_QSTR_exp, math_exp_obj),
    OX_MODULE_MEMBER(OX_QSTR_log, math_log_obj),
    OX_MODULE_MEMBER(OX_QSTR_cos, math_cos_obj),
    OX_MODULE_MEMBER(OX_QSTR_sin, math_sin_obj),
    OX_MODULE_MEMBER(OX_QSTR_tan, math_tan_obj),
    OX_MODULE_MEMBER(OX_QSTR_acos, math_acos_obj),
    OX_MODULE_MEMBER(OX_QSTR_asin, math_asin_obj),
    OX_MODULE_MEMBER(OX_QSTR_atan, math_atan_obj),
    OX_MODULE_MEMBER(OX_QSTR_atan2, math_atan2_obj),
    OX_MODULE_MEMBER(OX_QSTR_ceil, math_ceil_obj),
    OX_MODULE_MEMBER(OX_QSTR_copysign, math_copysign_obj),
    OX_MODULE_MEMBER(OX_QSTR_fabs, math_fabs_obj),
    OX_MODULE_MEMBER(OX_QSTR_floor, math_floor_obj),
    OX_MODULE_MEMBER(OX_QSTR_fmod, math_fmod_obj),
    OX_MODULE_MEMBER(OX_QSTR_frexp, math_frexp_obj),
    OX_MODULE_MEMBER(OX_QSTR_ldexp, math_ldexp_obj),
    OX_MODULE_MEMBER(OX_QSTR_modf, math_modf_obj),
    OX_MODULE_MEMBER(OX_QSTR_isfinite, math_isfinite_obj),
    OX_MODULE_MEMBER(OX_QSTR_isinf, math_isinf_obj),
    OX_MODULE_MEMBER(OX_QSTR_isnan, math_isnan_obj),
    OX_MODULE_MEMBER(OX_QSTR_trunc, math_trunc_obj),
    OX_MODULE_MEMBER(OX_QSTR_radians, math_radians_obj),
    OX_MODULE_MEMBER(OX_QSTR_degrees, math_degrees_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_math, math_module_globals_table);
