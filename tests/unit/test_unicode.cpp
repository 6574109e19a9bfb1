// The ASCII character classes, hex digit values, UTF-8 decoding and the
// encoding check.
#include <gtest/gtest.h>

#include <string>

#include "py/unicode.h"

namespace {

// For each of the 128 ASCII codes, '1' where CPython's bytes method of the
// one-byte string is true (bytes([c]).isspace() and so on; hex digits from
// string.hexdigits; identifier characters are the letters, digits and '_').
const char kSpace[] =
    "00000000011111000000000000000000100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000";
// The position in the string is the character code, so the first run of ones starts at index 65
// ('A') and the second at 97 ('a').
const char kAlpha[] =
    "00000000000000000000000000000000000000000000000000000000000000000111111111111111111111111110000001111111111111111111111111100000";
const char kDigit[] =
    "00000000000000000000000000000000000000000000000011111111110000000000000000000000000000000000000000000000000000000000000000000000";
const char kUpper[] =
    "00000000000000000000000000000000000000000000000000000000000000000111111111111111111111111110000000000000000000000000000000000000";
const char kLower[] =
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001111111111111111111111111100000";
const char kAlnum[] =
    "00000000000000000000000000000000000000000000000011111111110000000111111111111111111111111110000001111111111111111111111111100000";
const char kXdigit[] =
    "00000000000000000000000000000000000000000000000011111111110000000111111000000000000000000000000001111110000000000000000000000000";
// Differs from kAlnum at one position only: index 95, the underscore.
const char kIdent[] =
    "00000000000000000000000000000000000000000000000011111111110000000111111111111111111111111110000101111111111111111111111111100000";

// Builds the string in code order, so when a comparison with a table fails, the index of the first
// differing character is the code that was misclassified. The parameter is a plain function
// pointer, so each classifier passed in must be a real function taking unichar and returning bool.
std::string class_map(bool (*pred)(unichar)) {
    std::string s;
    for (unichar c = 0; c < 128; ++c) {
        s += pred(c) ? '1' : '0';
    }
    return s;
}

// The print class is this system's own: every code from 9 to 13 and from
// 32 to 126.
std::string print_map() {
    std::string s;
    for (unsigned c = 0; c < 128; ++c) {
        // The conditional operator binds more loosely than ||, so both ranges together form its
        // condition, and += appends the single character that results.
        s += (c >= 9 && c <= 13) || (c >= 32 && c <= 126) ? '1' : '0';
    }
    return s;
}

// The literals are char arrays while the functions under test take byte pointers. The cast keeps
// the address, so returned pointers can be compared with u8(...) plus an offset.
const byte *u8(const char *s) { return reinterpret_cast<const byte *>(s); }

}  // namespace

TEST(Unicode, AsciiClassesAgreeWithCPython) {
    EXPECT_EQ(class_map(unichar_isspace), kSpace);
    EXPECT_EQ(class_map(unichar_isalpha), kAlpha);
    EXPECT_EQ(class_map(unichar_isdigit), kDigit);
    EXPECT_EQ(class_map(unichar_isupper), kUpper);
    EXPECT_EQ(class_map(unichar_islower), kLower);
    EXPECT_EQ(class_map(unichar_isalnum), kAlnum);
    EXPECT_EQ(class_map(unichar_isxdigit), kXdigit);
    EXPECT_EQ(class_map(unichar_isident), kIdent);
    EXPECT_EQ(class_map(unichar_isprint), print_map());
}

TEST(Unicode, CodesBeyondAsciiHaveNoClass) {
    // Several of these are spaces or letters in Unicode: 0xa0 and 0x3000 are spaces, 0xc0 and 0xe9
    // are accented letters. They must still be in no class, because the predicates follow the
    // ASCII-only bytes methods. 0x80 is the first code past the tables, and 0xffffffff checks that
    // a huge value is handled as well.
    for (unichar c : {0x80u, 0xa0u, 0xc0u, 0xe9u, 0x3000u, 0x10ffffu, 0xffffffffu}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(unichar_isspace(c));
        EXPECT_FALSE(unichar_isalpha(c));
        EXPECT_FALSE(unichar_isdigit(c));
        EXPECT_FALSE(unichar_isxdigit(c));
        EXPECT_FALSE(unichar_isident(c));
        EXPECT_FALSE(unichar_isupper(c));
        EXPECT_FALSE(unichar_islower(c));
        // No case mapping applies past ASCII either: 0xc0 stays 0xc0 although Unicode gives it the
        // lower case form 0xe0.
        EXPECT_EQ(unichar_tolower(c), c);
        EXPECT_EQ(unichar_toupper(c), c);
    }
}

TEST(Unicode, CaseConversionAgreesWithCPython) {
    // bytes([c]).lower() / .upper() for every ASCII code.
    for (unichar c = 0; c < 128; ++c) {
        SCOPED_TRACE(c);
        // The two cases lie 32 apart: 'A' is 65 and becomes 97. The neighbours of the range, '@'
        // (64) and '[' (91), must come back unchanged.
        unichar lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
        unichar upper = c >= 'a' && c <= 'z' ? c - 32 : c;
        EXPECT_EQ(unichar_tolower(c), lower);
        EXPECT_EQ(unichar_toupper(c), upper);
    }
}

TEST(Unicode, XdigitValues) {
    const char digits[] = "0123456789abcdefABCDEF";
    const unsigned values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    // The bound comes from values, which has 22 entries. digits holds one more element, its
    // terminating NUL, which must not be looked up.
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        SCOPED_TRACE(digits[i]);
        EXPECT_EQ(unichar_xdigit_value(static_cast<unichar>(digits[i])), values[i]);  // int(c, 16)
    }
}

// Each lead byte gives the length and the top bits, and each continuation byte adds six bits: e2
// 82 ac is 0x2000 + 0x80 + 0x2c = 0x20ac. The decoder does no validation, so surrogates, overlong
// forms and values too large for Unicode are expected to come out as their raw bits.
TEST(Unicode, DecodingCharacters) {
    const struct {
        const char *text;
        unichar c;
        size_t bytes;
    } cases[] = {
        {"A", 0x41, 1},
        {"\x7f", 0x7f, 1},
        {"\xc3\xa9", 0xe9, 2},
        {"\xdf\xbf", 0x7ff, 2},
        {"\xe2\x82\xac", 0x20ac, 3},
        {"\xed\xa0\x80", 0xd800, 3},
        {"\xef\xbf\xbf", 0xffff, 3},
        {"\xf0\x9f\x98\x80", 0x1f600, 4},
        {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
        {"\xc1\x81", 0x41, 2},  // overlong form: decoded as it stands
        {"\xe0\x80\xaf", 0x2f, 3},
        {"\xf7\xbf\xbf\xbf", 0x1fffff, 4},  // beyond U+10FFFF: the bits as they stand
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.c);
        // The trailing 'z' gives utf8_next_char a known byte to land on, which shows that it
        // skipped exactly the bytes of one character.
        std::string s = std::string(c.text) + "z";
        EXPECT_EQ(utf8_get_char(u8(s.c_str())), c.c);
        EXPECT_EQ(utf8_next_char(u8(s.c_str())), u8(s.c_str()) + c.bytes);
        EXPECT_EQ(*utf8_next_char(u8(s.c_str())), 'z');
    }
}

// The literal is split before "b" because a hex escape takes in every hex digit that follows, and
// 'b' is one.
TEST(Unicode, CountingCharacters) {
    // "aé€😀b": 5 characters in 1 + 2 + 3 + 4 + 1 bytes (len() of the str).
    const char text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b";
    const byte *s = u8(text);
    // Leaves out the terminating NUL, so n is 11.
    size_t n = sizeof(text) - 1;
    EXPECT_EQ(utf8_charlen(s, n), 5u);
    EXPECT_EQ(utf8_charlen(s, 0), 0u);
    // The first three bytes are 'a' and the two-byte character, hence 2.
    EXPECT_EQ(utf8_charlen(s, 3), 2u);
    // The index is the number of characters that start before the pointer. The offsets used are
    // character boundaries (1, 1 + 2, 1 + 2 + 3 and so on), and the end of the text is a valid
    // position too.
    EXPECT_EQ(utf8_ptr_to_index(s, s), 0u);
    EXPECT_EQ(utf8_ptr_to_index(s, s + 1), 1u);
    EXPECT_EQ(utf8_ptr_to_index(s, s + 3), 2u);
    EXPECT_EQ(utf8_ptr_to_index(s, s + 6), 3u);
    EXPECT_EQ(utf8_ptr_to_index(s, s + 10), 4u);
    EXPECT_EQ(utf8_ptr_to_index(s, s + n), 5u);
}

// The upper limit falls inside lead byte 0xf4: f4 8f bf bf is U+10FFFF and passes, while f4 90 80
// 80 is 0x110000 and fails. Overlong forms and surrogates pass, matching what the decoding test
// expects to be decoded.
TEST(Unicode, EncodingCheck) {
    const struct {
        const char *what;
        // A std::string rather than a char pointer, so that the case with an embedded NUL keeps
        // its full length of 3.
        std::string text;
        bool utf8_ok;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "plain text\n", true},
        {"2-byte", "caf\xc3\xa9", true},
        {"3-byte", "\xe2\x82\xac", true},
        {"4-byte", "\xf0\x9f\x98\x80", true},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"overlong 2-byte accepted", "\xc0\x80", true},
        {"overlong 3-byte accepted", "\xe0\x80\xaf", true},
        {"surrogate accepted", "\xed\xa0\x80", true},
        {"NUL byte", std::string("a\0b", 3), true},
        {"truncated 3-byte at the end", "ab\xe2\x82", false},
        {"truncated 2-byte at the end", "\xc3", false},
        {"truncated 4-byte before ascii", "\xf0\x9f\x98" "a", false},
        {"lone continuation", "a\x80" "b", false},
        {"continuation after a complete char", "\xc3\xa9\xa9", false},
        {"lead byte 0xf8", "\xf8\x88\x80\x80\x80", false},
        {"lead byte 0xff", "\xff", false},
        // Well-formed bytes that spell a code point beyond U+10FFFF are
        // refused: such text would later stop the system in the encoder.
        {"U+110000 (0xf4 0x90)", "\xf4\x90\x80\x80", false},
        {"U+13FFFF", "\xf4\xbf\xbf\xbf", false},
        {"lead byte 0xf5", "\xf5\x80\x80\x80", false},
        {"lead byte 0xf7", "\xf7\xbf\xbf\xbf", false},
        {"beyond U+10FFFF, then more text", "\xf4\x90\x80\x80" "abc", false},
        {"lead byte 0xf7 cut short", "\xf7\xbf\xbf", false},
        {"lead byte 0xf8 with three continuations", "\xf8\x88\x80\x80", false},
        {"lead byte 0xc0 then ascii", "\xc0" "a", false},
        {"3-byte interrupted by a lead byte", "\xe2\x82\xc3\xa9", false},
        {"4-byte then a stray continuation", "\xf0\x9f\x98\x80\x80", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const byte *p = u8(c.text.data());
        EXPECT_EQ(unicode_encoding_check(OX_ENCODING_UTF8, p, c.text.size()), c.utf8_ok);
        // The ASCII result is worked out from the bytes instead of being listed per case; empty
        // text leaves it true.
        bool ascii = true;
        // Must be unsigned: where char is signed, bytes from 0x80 up would be negative and pass as
        // below 0x80.
        for (unsigned char ch : c.text) {
            ascii = ascii && ch < 0x80;
        }
        EXPECT_EQ(unicode_encoding_check(OX_ENCODING_ASCII, p, c.text.size()), ascii);
    }
}

TEST(Unicode, EncodingCheckStopsAtTheLength) {
    // Five bytes: two letters and one three-byte character. Length 2 ends before that character
    // and length 4 cuts it after two bytes. The missing byte is still there in memory, so a check
    // that read past its length would wrongly accept the second call.
    const char text[] = "ok\xe2\x82\xac";
    EXPECT_TRUE(unicode_encoding_check(OX_ENCODING_UTF8, u8(text), 2));
    EXPECT_FALSE(unicode_encoding_check(OX_ENCODING_UTF8, u8(text), 4));
    EXPECT_TRUE(unicode_encoding_check(OX_ENCODING_UTF8, u8(text), 5));
}
