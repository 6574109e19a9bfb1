// UTF-8 decoding, the encoding check and the ASCII character classes.
#include "py/unicode.h"

// Class bits of the 128 ASCII codes.
#define AT_PR (FL_PRINT)
#define AT_SP (FL_SPACE | FL_PRINT)
#define AT_DI (FL_DIGIT | FL_PRINT | FL_XDIGIT)
#define AT_AL (FL_ALPHA | FL_PRINT)
#define AT_UP (FL_UPPER | FL_ALPHA | FL_PRINT)
#define AT_UX (FL_UPPER | FL_ALPHA | FL_PRINT | FL_XDIGIT)
#define AT_LO (FL_LOWER | FL_ALPHA | FL_PRINT)
#define AT_LX (FL_LOWER | FL_ALPHA | FL_PRINT | FL_XDIGIT)

// Indexed by the character code. Codes 9 to 13 and the space carry both the space and the print
// bit, so unichar_isprint accepts a tab or newline; the other control codes and 127 have no class.
static const uint8_t attr[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, AT_SP, AT_SP, AT_SP, AT_SP, AT_SP, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    AT_SP, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_PR, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP,
    AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_PR, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO,
    AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_PR, AT_PR, AT_PR, AT_PR, 0,
};

// The range test must come first: it keeps the index inside the table, and it puts every code from
// 128 up in no class.
static inline bool has_class(unichar c, uint8_t bits) { return c < 128 && (attr[c] & bits) != 0; }

// Expects s at the first byte of a character. No length is passed, so a readable byte that is not
// a continuation byte must follow the character to stop the loop. For 0xC3 0xA9 the lead byte
// shrinks to 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
unichar utf8_get_char(const byte *s) {
    unichar ord = *s++;
    if (!(ord & 0x80)) {
        return ord;
    }
    // Clear the lead byte's leading 1-bits, then take 6 bits from each
    // continuation byte.
    ord &= 0x7f;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    while (utf8_is_cont_char(*s)) {
        ord = (ord << 6) | (*s++ & 0x3f);
    }
    return ord;
}

const byte *utf8_next_char(const byte *s) {
    ++s;
    while (utf8_is_cont_char(*s)) {
        ++s;
    }
    return s;
}

// Counts the characters that start in [s, ptr) by walking back from ptr. When ptr equals s the
// result is 0; a ptr inside a character counts that character too.
size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    size_t i = 0;
    while (ptr > s) {
        if (!utf8_is_cont_char(*--ptr)) {
            i++;
        }
    }
    return i;
}

size_t utf8_charlen(const byte *str, size_t len) {
    size_t charlen = 0;
    for (const byte *top = str + len; str < top; ++str) {
        if (!utf8_is_cont_char(*str)) {
            ++charlen;
        }
    }
    return charlen;
}

bool unichar_isspace(unichar c) { return has_class(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has_class(c, FL_ALPHA); }
bool unichar_isprint(unichar c) { return has_class(c, FL_PRINT); }
bool unichar_isdigit(unichar c) { return has_class(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has_class(c, FL_XDIGIT); }
bool unichar_isident(unichar c) { return has_class(c, FL_ALPHA | FL_DIGIT) || c == '_'; }
bool unichar_isalnum(unichar c) { return has_class(c, FL_ALPHA | FL_DIGIT); }
bool unichar_isupper(unichar c) { return has_class(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has_class(c, FL_LOWER); }
// Shifts ASCII letters only, 'A' (0x41) to 'a' (0x61); other codes come back unchanged.
unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }

// The caller must pass a hex digit, as nothing is checked here. For 'b', 0x62 - 0x30 is 0x32,
// clearing the case bit leaves 0x12, and subtracting 7 gives 11.
unsigned unichar_xdigit_value(unichar c) {
    unsigned n = c - '0';
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= ('A' - ('9' + 1));
    }
    return n;
}

bool unicode_encoding_check(int encoding, const byte *p, size_t len) {
    const byte *end = p + len;
    if (encoding == OX_ENCODING_ASCII) {
        for (; p < end; p++) {
            if (*p >= 0x80) {
                return false;
            }
        }
        return true;
    }
    // need counts the continuation bytes still owed to the current character, and cp collects its
    // bits.
    size_t need = 0;
    unichar cp = 0;
    for (; p < end; p++) {
        byte c = *p;
        if (need > 0) {
            if (!utf8_is_cont_char(c)) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3f);
            // The value is complete only once need reaches 0: 0xF4 0x90 0x80 0x80 adds up to
            // 0x110000 and is refused.
            if (--need == 0 && cp > 0x10ffff) {
                // Beyond the code-point range: a later encoder would refuse it.
                return false;
            }
        } else if (c < 0x80) {
            continue;
        } else if (c < 0xc0) {
            // A continuation byte with no lead byte before it.
            return false;
        } else if (c < 0xe0) {
            need = 1;
            cp = c & 0x1f;
        } else if (c < 0xf0) {
            need = 2;
            cp = c & 0x0f;
        } else if (c < 0xf8) {
            need = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
    }
    // Text that ends in the middle of a character fails; empty text passes.
    return need == 0;
}
