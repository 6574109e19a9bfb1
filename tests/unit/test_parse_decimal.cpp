// Decimal text to float and complex: the scanner's significand, zero and
// exponent rules, the power-of-ten scaling, the words, signs, whitespace and
// imaginary parts of number text, and its errors; CPython's correctly
// rounded values as the oracle.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/parsenum.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

struct FloatParseCase {
    const char *text;
    uint32_t bits;  // single precision of the correctly rounded value
    bool exact;     // the parser rounds once: it must agree bit for bit
};
struct FloatArithCase {
    char op;
    uint32_t a, b, result;
};

struct FloatReprCase {
    uint32_t bits;
    const char *text;
};

#include "genhdr/float_cases.inc"

ox_obj_t parse(const std::string &s, bool allow_imag = false, bool force_complex = false) {
    return ox_parse_num_decimal(s.data(), s.size(), allow_imag, force_complex, nullptr);
}

uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// Distance in units of the last place between two finite floats of the same
// sign (or zeros).
uint32_t ulp_distance(float a, float b) {
    auto key = [](float f) {
        int64_t u = std::bit_cast<uint32_t>(f) & 0x7fffffffu;
        return std::signbit(f) ? -u : u;
    };
    int64_t d = key(a) - key(b);
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

// The raw value of a case text: signs and blanks around the number are
// handled here, the number itself by the scanner.
float scan_raw(const char *text) {
    const char *s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n') {
        ++s;
    }
    bool neg = *s == '-';
    if (*s == '+' || *s == '-') {
        ++s;
    }
    float v = 0.0f;
    const char *end = ox_parse_float_internal(s, strlen(s), &v);
    EXPECT_NE(end, nullptr) << text;
    return neg ? -v : v;
}

}  // namespace

// Texts whose significand and power of ten are exact in single precision
// come out correctly rounded and equal CPython's value after packing; the
// others are within a few units of the last place (the scaling by 5^e
// through powf rounds more than once).
TEST_F(VmTest, ParseAgreesWithCPython) {
    for (const FloatParseCase &c : kFloatParseCases) {
        SCOPED_TRACE(c.text);
        float expected = std::bit_cast<float>(c.bits);
        ox_obj_t o = parse(c.text);
        ASSERT_TRUE(ox_obj_is_float(o));
        if (c.exact) {
            EXPECT_EQ(bits_of(scan_raw(c.text)), c.bits);
            EXPECT_EQ(o, ox_obj_new_float(expected));
        } else if (std::isinf(expected) || expected == 0.0f) {
            // Beyond the range: infinity or zero only where the rounded
            // value is at the very edge.
            float got = ox_obj_float_get(o);
            EXPECT_TRUE(got == expected || ulp_distance(got, expected) <= 4u) << got;
        } else {
            EXPECT_LE(ulp_distance(scan_raw(c.text), expected), 4u);
        }
    }
}

TEST_F(VmTest, ParseTableOfEdgeCases) {
    const struct {
        const char *text;
        float value;
    } cases[] = {
        {"  -1_000.5e-1  ", -100.05f},
        {"1_0", 10.0f},
        {"1e1_0", 1e10f},
        {"0", 0.0f},
        {"-0", -0.0f},
        {"-0.0e5", -0.0f},
        {"00012.50", 12.5f},
        {"1.", 1.0f},
        {".5", 0.5f},
        {"1.e2", 100.0f},
        {"5E-1", 0.5f},
        {"+1e+1", 10.0f},
        {"\t\n 7 \r\n", 7.0f},
        // The largest significand that still takes a digit, then a digit
        // dropped: the dropped integer digit scales by ten.
        {"4294967279", 4294967279.0f},
        {"42949672799", 42949672799.0f},
        // Zeros are multiplied in only before a later non-zero digit, so
        // trailing zeros never use up the significand.
        {"1000000000000000000000000000000000000000e-39", 1.0f},
        {"0.000000000000000000000000000000000000000000000000001e51", 1.0f},
        {"1.0000000000000000000000000000000000000000000", 1.0f},
        {"100000000000000000000000000000000000000", 1e38f},
        // Digits beyond the significand's capacity in the fraction are
        // dropped without scaling.
        {"1.23456789999999", 1.2345679f},
        // The range: the largest float, infinity beyond, subnormals, zero.
        {"3.4028235e38", 3.4028235e38f},
        {"3.5e38", INFINITY},
        {"1e39", INFINITY},
        {"1e-45", std::ldexp(1.0f, -149)},
        {"1e-50", 0.0f},
        // Huge exponents stop accumulating instead of overflowing.
        {"1e99999999999999999999", INFINITY},
        {"1e-99999999999999999999", 0.0f},
        {"0e99999999999999999999", 0.0f},
        {"123456789e-107374190", 0.0f},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"+iNfInItY", INFINITY},
        {"INF ", INFINITY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ox_obj_t o = parse(c.text);
        ASSERT_TRUE(ox_obj_is_float(o));
        EXPECT_EQ(o, ox_obj_new_float(c.value)) << ox_obj_float_get(o);
        EXPECT_EQ(std::signbit(ox_obj_float_get(o)), std::signbit(c.value));
    }
    EXPECT_TRUE(std::isnan(ox_obj_float_get(parse("nan"))));
    EXPECT_TRUE(std::isnan(ox_obj_float_get(parse(" -NaN "))));
}

TEST_F(VmTest, MalformedTextRaisesValueError) {
    const char *bad[] = {
        "", "   ", "-", "+", ".", "_", "e5", "E", "1e", "1e+", "1e-", "1E_", "1.2.3", "1e5.5", "1e2e3",
        "infin", "infinit", "infinityy", "nana", "in", "na", "1 2", "+-1", "- 1", "1-", "0x10", "1j", "j",
        "1,5", "١",
        // An exponent marker without digits is malformed wherever it stands.
        "1e ", "1e\t",
    };
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        EXPECT_RAISES(parse(s), "ValueError: invalid syntax for number");
    }
    EXPECT_RAISES(parse(std::string("1\0", 2)), "ValueError: invalid syntax for number");
    // A byte count that stops inside the text: what lies beyond is not read.
    EXPECT_RAISES(ox_parse_num_decimal("1e5", 2, false, false, nullptr), "ValueError: invalid syntax for number");
    EXPECT_EQ(ox_parse_num_decimal("2.5x", 3, false, false, nullptr), ox_obj_new_float(2.5f));
}

// The compiler passes its lexer: malformed literal text is a SyntaxError
// with one traceback entry, the source name and the current token's line
// and no function name; good text parses as without a lexer.
TEST_F(VmTest, MalformedLiteralsRaiseSyntaxErrorAtTheTokensLine) {
    static const char source[] = "x = 1\ny = 0b12 + 1e\n";
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("lit.py"), source, sizeof(source) - 1, 0);
    while (lex->tok_line < 2) {
        ox_lexer_to_next(lex);
    }
    static const struct {
        bool integer;
        const char *text;
        const char *error;  // NULL: parses
    } cases[] = {
        {true, "0b12", "SyntaxError: invalid syntax for integer with base 2"},
        {true, "0b11", nullptr},
        {false, "1e", "SyntaxError: invalid syntax for number"},
        {false, "1.5", nullptr},
        {false, "2j", nullptr},
    };
    for (const auto &c : cases) {
        size_t len = strlen(c.text);
        ox_obj_t result = OX_OBJ_NULL;
        ox_obj_t exc = oxtest::catch_raise([&] {
            result = c.integer ? ox_parse_num_integer(c.text, len, 0, lex)
                               : ox_parse_num_decimal(c.text, len, true, false, lex);
        });
        if (c.error == nullptr) {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.text;
            EXPECT_NE(result, OX_OBJ_NULL) << c.text;
            continue;
        }
        ASSERT_NE(exc, OX_OBJ_NULL) << c.text;
        EXPECT_EQ(oxtest::exc_text(exc), c.error);
        size_t n;
        size_t *tb;
        ox_obj_exception_get_traceback(exc, &n, &tb);
        ASSERT_EQ(n, 3u) << c.text;
        EXPECT_EQ(tb[0], qstr_from_str("lit.py"));
        EXPECT_EQ(tb[1], 2u);
        EXPECT_EQ(tb[2], static_cast<size_t>(OX_QSTR_NULL));
    }
    ox_lexer_free(lex);
}

TEST_F(VmTest, ImaginaryAndComplexText) {
    const struct {
        const char *text;
        bool force_complex;
        float real, imag;
    } cases[] = {
        {"2j", false, 0.0f, 2.0f},
        {"1.5J", false, 0.0f, 1.5f},
        {"j", false, 0.0f, 1.0f},
        {"-j", false, 0.0f, -1.0f},
        {" 1e3j ", false, 0.0f, 1000.0f},
        {"infj", false, 0.0f, INFINITY},
        {"1+2j", true, 1.0f, 2.0f},
        {"-1.5-2e3j", true, -1.5f, -2000.0f},
        {"1-j", true, 1.0f, -1.0f},
        {"  3+J  ", true, 3.0f, 1.0f},
        {"1", true, 1.0f, 0.0f},
        {"-inf+infj", true, -INFINITY, INFINITY},
        {"j", true, 0.0f, 1.0f},
        {"4.5j", true, 0.0f, 4.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ox_obj_t o = parse(c.text, true, c.force_complex);
        ASSERT_TRUE(ox_obj_is_exact_type(o, &ox_type_complex));
        float re, im;
        ox_obj_complex_get(o, &re, &im);
        EXPECT_EQ(re, c.real);
        EXPECT_EQ(im, c.imag);
    }
    // Imaginary parts allowed but not forced: a real text stays a float.
    EXPECT_EQ(parse("2.5", true, false), ox_obj_new_float(2.5f));
    const struct {
        const char *text;
        bool force_complex;
    } bad[] = {
        {"1+2j", false}, {"1+2", true}, {"1 +2j", true}, {"1+ 2j", true}, {"2j+1", true}, {"1+2jj", true},
        {"1++2j", true}, {"jj", true},   {"1ej", true},    {"1e+j", true},  {"+", true},    {"", true},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_RAISES(parse(c.text, true, c.force_complex), "ValueError: invalid syntax for number");
    }
}

// The scanner stops at the first character that is not part of the number
// and leaves it to the caller.
TEST(ParseFloatInternal, StopsAfterTheNumber) {
    const struct {
        const char *text;
        size_t consumed;  // SIZE_MAX: no number
        float value;
    } cases[] = {
        {"1.5x", 3, 1.5f},     {"1.5e3j", 5, 1500.0f}, {"12.5.", 4, 12.5f},   {"7 ", 1, 7.0f},
        {"1_000_", 6, 1000.0f}, {"2e+1_0", 6, 2e10f},   {"1e", SIZE_MAX, 0},  {"1e+", SIZE_MAX, 0},
        {"5ex", SIZE_MAX, 0},  {".", SIZE_MAX, 0},     {"e3", SIZE_MAX, 0},  {"", SIZE_MAX, 0},
        {"-1", SIZE_MAX, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        float v = -99.0f;
        const char *end = ox_parse_float_internal(c.text, strlen(c.text), &v);
        if (c.consumed == SIZE_MAX) {
            EXPECT_EQ(end, nullptr);
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(DecimalExp, ScalesByPowersOfTen) {
    EXPECT_EQ(ox_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(ox_decimal_exp(3.0f, 2), 300.0f);
    EXPECT_EQ(ox_decimal_exp(-2.0f, 3), -2000.0f);
    EXPECT_EQ(ox_decimal_exp(5.0f, -1), 0.5f);
    // -1..-10: one division by an exact power of five, correctly rounded.
    EXPECT_EQ(ox_decimal_exp(1.0f, -10), 1e-10f);
    EXPECT_EQ(ox_decimal_exp(3.0f, -7), 3e-7f);
    EXPECT_EQ(ox_decimal_exp(123456.0f, 10), 1.23456e15f);
    // Zero stays zero whatever the exponent; the range saturates.
    EXPECT_EQ(ox_decimal_exp(0.0f, 1000), 0.0f);
    EXPECT_EQ(ox_decimal_exp(1.0f, 39), INFINITY);
    EXPECT_EQ(ox_decimal_exp(-1.0f, 100000000), -INFINITY);
    EXPECT_EQ(ox_decimal_exp(4294967295.0f, -56), 0.0f);
    EXPECT_EQ(ox_decimal_exp(1.0f, -100000000), 0.0f);
    EXPECT_EQ(ox_decimal_exp(1.0f, -45), std::ldexp(1.0f, -149));
    EXPECT_LE(ulp_distance(ox_decimal_exp(1.0f, 38), 1e38f), 2u);
    EXPECT_LE(ulp_distance(ox_decimal_exp(1.0f, -38), 1e-38f), 2u);
}
