// Parsing integers from text: the base prefix, the digit run accumulated in
// a machine word while it fits a small int (in the arbitrary-precision form
// beyond), and the whitespace and syntax rules around it.
#include "py/parsenum.h"

#include "py/mpz.h"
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
        // A literal in source: the same error as a SyntaxError. The lexer
        // record carries no source position yet; once it does, its source
        // name and token line belong in this exception's traceback.
        ox_raise_msg_varg(&ox_type_SyntaxError, OX_ERROR_TEXT("invalid syntax for integer with base %d"),
                          shown_base);
    }
    ox_raise_ValueError_varg(OX_ERROR_TEXT("invalid syntax for integer with base %d"), shown_base);
}
