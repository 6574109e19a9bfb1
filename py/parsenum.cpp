// Parsing numbers from text: integers (the base prefix, the digit run
// accumulated in a machine word while it fits a small int, in the
// arbitrary-precision form beyond), decimal text as single-precision floats
// and complex numbers, and the whitespace and syntax rules around them.
#include "py/parsenum.h"

#include <cmath>
#include <cstdint>

#include "py/lexer.h"
#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/unicode.h"

size_t ox_parse_num_base(const char *str, size_t len, int *base) {
    int b = *base;
    if (len >= 2 && str[0] == '0') {
        char c = static_cast<char>(str[1] | 0x20);
        if (c == 'x') {
            if (b == 0 || b == 16) {
                *base = 16;
                return 2;
            }
        } else if (c == 'o') {
            if (b == 0 || b == 8) {
                *base = 8;
                return 2;
            }
        } else if (c == 'b') {
            if (b == 0 || b == 2) {
                *base = 2;
                return 2;
            }
        } else if (b == 0) {
            // A leading zero in automatic mode: only zeros may follow.
            *base = 1;
        }
        return 0;
    }
    if (b == 0) {
        *base = 10;
    }
    return 0;
}

static bool is_space(char c) { return unichar_isspace(static_cast<unsigned char>(c)); }

// A malformed literal in source (the compiler passes its lexer): the
// SyntaxError carries one traceback entry with the source name and the line
// of the current token, and no function name.
[[noreturn]] static void raise_literal_error(const ox_lexer_t *lex, ox_obj_t exc) {
    ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTR_NULL);
    nlr_raise(exc);
}

ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, struct ox_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), static_cast<qstr>(OX_QSTR_base), 2, 36);
    }
    const char *top = str + len;
    while (str < top && is_space(*str)) {
        str++;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        str++;
    }
    str += ox_parse_num_base(str, static_cast<size_t>(top - str), &base);

    const char *digits = str;
    ox_obj_t result = OX_OBJ_NULL;
    ox_int_t value = 0;
    for (; str < top; str++) {
        if (*str == '_') {
            continue;
        }
        unsigned int dig = mpz_char_digit_value(*str);
        if (dig >= static_cast<unsigned int>(base)) {
            break;
        }
        ox_int_t next;
        if (__builtin_mul_overflow(value, static_cast<ox_int_t>(base), &next) ||
            __builtin_add_overflow(next, static_cast<ox_int_t>(dig), &next) || !OX_SMALL_INT_FITS(next)) {
            // Too large for a small int: parse the whole run again in the
            // long form, which applies the sign itself.
            const char *s = digits;
            result = ox_obj_new_int_from_str_len(&s, static_cast<size_t>(top - digits), neg,
                                                 static_cast<unsigned int>(base));
            str = s;
            break;
        }
        value = next;
    }
    if (result == OX_OBJ_NULL) {
        result = OX_OBJ_NEW_SMALL_INT(neg ? -value : value);
    }
    bool ok = str != digits;
    while (str < top && is_space(*str)) {
        str++;
    }
    if (ok && str == top) {
        return result;
    }
    // Base 1 is the zeros-only mode of base 0, and is reported as such.
    int shown_base = base == 1 ? 0 : base;
    if (lex != nullptr) {
        raise_literal_error(lex, ox_obj_new_exception_msg_varg(
                                     &ox_type_SyntaxError, OX_ERROR_TEXT("invalid syntax for integer with base %d"),
                                     shown_base));
    }
    ox_raise_ValueError_varg(OX_ERROR_TEXT("invalid syntax for integer with base %d"), shown_base);
}

// ---- Decimal text ---------------------------------------------------------

namespace {

// The significand is kept while it is at most this before a digit is added:
// 10 * 429496727 + 9 still fits 32 bits.
constexpr uint32_t SIGNIFICAND_CAPACITY = 429496727u;
// Exponent digits accumulate while the value is below this; the limit is
// far beyond the float range, and keeps every sum below in an int.
constexpr int32_t EXPONENT_CAP = 107374181;
// The decimal exponent from dropped and counted digits is held to this
// bound, so that any text length leaves the sum with the exponent in range.
constexpr int64_t DIGIT_EXP_BOUND = 4 * static_cast<int64_t>(EXPONENT_CAP);

// 5^0 .. 5^10, exact in single precision.
constexpr float pow5_exact[11] = {
    1.0f, 5.0f, 25.0f, 125.0f, 625.0f, 3125.0f, 15625.0f, 78125.0f, 390625.0f, 1953125.0f, 9765625.0f,
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the len letters at s spell word (lower case) in any case.
bool word_at(const char *s, const char *top, const char *word, size_t len) {
    if (static_cast<size_t>(top - s) < len) {
        return false;
    }
    for (size_t i = 0; i < len; ++i) {
        if ((s[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

ox_float_t ox_decimal_exp(ox_float_t num, int dec_exp) {
    if (num == 0.0f || dec_exp == 0) {
        return num;
    }
    // 2^e goes into the binary exponent; ldexpf saturates to infinity or
    // zero where adding to the exponent field would wrap.
    ox_float_t x = ldexpf(num, dec_exp);
    if (dec_exp < 0 && dec_exp >= -10) {
        return x / pow5_exact[-dec_exp];
    }
    if (dec_exp > 0 && dec_exp <= 10) {
        return x * pow5_exact[dec_exp];
    }
    return x * powf(5.0f, static_cast<float>(dec_exp));
}

const char *ox_parse_float_internal(const char *str, size_t len, ox_float_t *result) {
    const char *s = str;
    const char *top = str + len;
    uint32_t m = 0;
    int64_t dec_exp = 0;
    // Zeros not yet multiplied in: they count only when a non-zero digit
    // follows, so trailing zeros never use up the significand.
    size_t int_zeros = 0;
    size_t frac_zeros = 0;
    bool in_frac = false;
    bool any_digit = false;
    auto add_digit = [&](uint32_t d, bool frac) {
        if (m <= SIGNIFICAND_CAPACITY) {
            m = m * 10 + d;
            if (frac && dec_exp > -DIGIT_EXP_BOUND) {
                --dec_exp;
            }
        } else if (!frac && dec_exp < DIGIT_EXP_BOUND) {
            ++dec_exp;  // a dropped integer digit still scales the value
        }
    };
    for (; s < top; ++s) {
        char c = *s;
        if (is_digit(c)) {
            any_digit = true;
            if (c == '0') {
                ++(in_frac ? frac_zeros : int_zeros);
                continue;
            }
            for (; int_zeros > 0; --int_zeros) {
                add_digit(0, false);
            }
            for (; frac_zeros > 0; --frac_zeros) {
                add_digit(0, true);
            }
            add_digit(static_cast<uint32_t>(c - '0'), in_frac);
        } else if (c == '_') {
            continue;
        } else if (c == '.' && !in_frac) {
            in_frac = true;
        } else {
            break;
        }
    }
    if (!any_digit) {
        // A point, underscores or an exponent alone are not a number.
        return nullptr;
    }
    // Trailing zeros of the integer part scale the value; those of the
    // fraction do not matter.
    dec_exp += static_cast<int64_t>(int_zeros < static_cast<size_t>(DIGIT_EXP_BOUND) ? int_zeros : DIGIT_EXP_BOUND);
    if (s < top && (*s == 'e' || *s == 'E')) {
        ++s;
        bool neg = false;
        if (s < top && (*s == '+' || *s == '-')) {
            neg = *s == '-';
            ++s;
        }
        int32_t ev = 0;
        bool exp_digit = false;
        for (; s < top && (is_digit(*s) || *s == '_'); ++s) {
            if (*s == '_') {
                continue;
            }
            exp_digit = true;
            if (ev < EXPONENT_CAP) {
                ev = ev * 10 + (*s - '0');
            }
        }
        if (!exp_digit) {
            // An exponent marker without digits makes the text malformed
            // wherever it stands ("1e", and also "1e " or "1ej").
            return nullptr;
        }
        dec_exp += neg ? -ev : ev;
    }
    int e = static_cast<int>(dec_exp);
    *result = ox_decimal_exp(static_cast<ox_float_t>(m), e);
    return s;
}

namespace {

// One real number at s: the words inf, infinity and nan in any case, or a
// decimal number. Returns the position after it, or NULL.
const char *parse_real(const char *s, const char *top, ox_float_t *value) {
    if (word_at(s, top, "inf", 3)) {
        *value = INFINITY;
        return word_at(s, top, "infinity", 8) ? s + 8 : s + 3;
    }
    if (word_at(s, top, "nan", 3)) {
        *value = NAN;
        return s + 3;
    }
    return ox_parse_float_internal(s, static_cast<size_t>(top - s), value);
}

bool is_j(const char *s, const char *top) { return s < top && (*s | 0x20) == 'j'; }

// A signed real or (with allow_imag) imaginary number at s: the value in
// *value, whether it carried a j in *imag. Returns the position after it, or
// NULL when there is no number.
const char *parse_term(const char *s, const char *top, bool allow_imag, ox_float_t *value, bool *imag) {
    bool neg = false;
    if (s < top && (*s == '+' || *s == '-')) {
        neg = *s == '-';
        ++s;
    }
    *imag = false;
    if (allow_imag && is_j(s, top)) {
        *value = 1.0f;  // a bare j is 1j
        *imag = true;
        ++s;
    } else {
        s = parse_real(s, top, value);
        if (s == nullptr) {
            return nullptr;
        }
        if (allow_imag && is_j(s, top)) {
            *imag = true;
            ++s;
        }
    }
    if (neg) {
        *value = -*value;
    }
    return s;
}

}  // namespace

ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              struct ox_lexer_t *lex) {
    const char *s = str;
    const char *top = str + len;
    while (s < top && is_space(*s)) {
        ++s;
    }
    ox_float_t real = 0.0f;
    ox_float_t imag = 0.0f;
    ox_float_t value;
    bool is_imag;
    s = parse_term(s, top, allow_imag, &value, &is_imag);
    bool seen_imag = is_imag;
    if (s != nullptr) {
        (is_imag ? imag : real) = value;
        if (force_complex && allow_imag && !is_imag && s < top && (*s == '+' || *s == '-')) {
            // complex() text: a real part and a signed imaginary part.
            s = parse_term(s, top, true, &value, &is_imag);
            if (s != nullptr && !is_imag) {
                s = nullptr;
            }
            imag = value;
            seen_imag = true;
        }
    }
    if (s != nullptr) {
        while (s < top && is_space(*s)) {
            ++s;
        }
    }
    if (s == nullptr || s != top) {
        if (lex != nullptr) {
            raise_literal_error(lex, ox_obj_new_exception_msg(&ox_type_SyntaxError,
                                                              OX_ERROR_TEXT("invalid syntax for number")));
        }
        ox_raise_ValueError(OX_ERROR_TEXT("invalid syntax for number"));
    }
    if (seen_imag || force_complex) {
        return ox_obj_new_complex(real, imag);
    }
    return ox_obj_new_float(real);
}
