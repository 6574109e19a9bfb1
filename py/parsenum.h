// Integer literals and int() text: base prefixes, digits in bases 2 to 36
// with underscores, and the errors for malformed text.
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
