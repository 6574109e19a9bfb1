// UTF-8 decoding and encoding checks, and the ASCII character classes.
#pragma once

#include <cstddef>

#include "py/misc.h"

enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

enum : int {
    OX_ENCODING_UTF8 = 0,
    OX_ENCODING_ASCII = 1,
};

unichar utf8_get_char(const byte *s);
const byte *utf8_next_char(const byte *s);
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
size_t utf8_charlen(const byte *str, size_t len);
static inline bool utf8_is_cont_char(byte c) { return (c & 0xc0) == 0x80; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
unsigned unichar_xdigit_value(unichar c);

// Checks that p[0..len) is valid text in the given encoding; UTF-8 text
// must also stay within the code-point range (at most U+10FFFF).
[[nodiscard]] bool unicode_encoding_check(int encoding, const byte *p, size_t len);
