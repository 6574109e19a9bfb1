// Float to decimal text: the e, f and g styles of single-precision floats,
// as used by printing, '%' formatting and str.format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The smallest buffer ox_format_float accepts (a sign, nine digits, the
// point, an exponent and room to spare).
#define OX_FORMAT_FLOAT_MIN_BUF_SIZE (19)

// The precision that selects the shortest text that reads back as the same
// float (at most 9 significant digits; in g style, fixed notation for
// decimal exponents below 16). str() and repr() of floats use it.
#define OX_FORMAT_FLOAT_PREC_SHORTEST (99)

// Writes f as text in buf (0-terminated, at most buf_size bytes including
// the terminator) and returns the length of the text. fmt is 'e', 'f', 'g'
// or an upper-case form (which also gives "E", "INF", "NAN"); a negative
// prec means 6. sign is '+', ' ' or 0: the character written before a
// non-negative value. Nothing is added for integral values (no ".0") and
// no field width is applied: the caller does both.
int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Lays out the value mant * 10^exp10 (mant has no fixed number of digits)
// in the style of fmt, 0-terminated in buf. digits is the number of
// significant digits for 'e' and 'g' (more are cut, fewer are filled with
// zeros) and the number of decimals for 'f'; g_threshold is the decimal
// exponent from which 'g' uses exponent notation. Returns the length, or 0
// when the text does not fit in buf_size bytes.
size_t ox_format_mantissa(char *buf, size_t buf_size, uint32_t mant, int exp10, char fmt, int digits,
                          int g_threshold);
