// Number text: integer literals and int() text (base prefixes, digits in
// bases 2 to 36 with underscores), decimal text as floats and complex
// numbers, and the errors for malformed text.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ox_lexer_t;

// Length of a base prefix (0x, 0o, 0b) at str to skip, and the base in
// effect in *base: 0 becomes 16, 8 or 2 by the prefix, 1 for a leading zero
// followed by anything else (zeros only may follow), 10 without a prefix.
size_t ox_parse_num_base(const char *str, size_t len, int *base);

// The integer that str[0..len) spells in the given base (0: from the
// prefix), with surrounding whitespace and one sign allowed. Malformed text
// raises ValueError; when the compiler passes its lexer the error is a
// SyntaxError instead.
ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, struct ox_lexer_t *lex);

// Decimal text as a float, or a complex number when allow_imag admits an
// imaginary part that is present (or force_complex is set, for complex()):
// surrounding whitespace, a sign, inf/infinity/nan in any case, and with
// force_complex a real part followed by a signed imaginary part. Malformed
// text raises ValueError "invalid syntax for number" (SyntaxError when the
// compiler passes its lexer).
ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              struct ox_lexer_t *lex);
// Scans a decimal number (digits, one '.', '_' skipped, an exponent) at
// str and stores its value in *result; returns the position after the
// number (any other character ends it), or NULL when the text has no
// significand digit or an exponent marker has no digits.
const char *ox_parse_float_internal(const char *str, size_t len, ox_float_t *result);
// num * 10^dec_exp in single precision (infinity or zero beyond the range).
ox_float_t ox_decimal_exp(ox_float_t num, int dec_exp);
