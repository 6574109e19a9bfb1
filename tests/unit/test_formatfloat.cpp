// The float formatter: e, f and g styles of single-precision values, the
// shortest-repr mode, signs, special values and the buffer limits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"

namespace {

std::string fmt_float(float f, char fmt, int prec, char sign = 0, size_t buf_size = 33) {
    char buf[64];
    memset(buf, 'x', sizeof(buf));
    int n = ox_format_float(f, buf, buf_size, fmt, prec, sign);
    EXPECT_GE(n, 0);
    EXPECT_LT(static_cast<size_t>(n), buf_size) << "text and terminator must fit";
    EXPECT_EQ(strlen(buf), static_cast<size_t>(n)) << "returned length is the text's";
    return std::string(buf, static_cast<size_t>(n));
}

struct FormatCase {
    float value;
    char fmt;
    int prec;
    const char *text;
};

// CPython's '%.<prec><fmt>' of the same single-precision value: values whose
// digits are exact in single precision, including exact halves (which go to
// the even digit) and carries into a new leading digit.
const FormatCase kCPythonCases[] = {
    {0.5f, 'e', 0, "5e-01"}, {0.5f, 'e', 1, "5.0e-01"}, {0.5f, 'e', 3, "5.000e-01"}, {0.5f, 'e', 6, "5.000000e-01"},
    {0.5f, 'f', 0, "0"}, {0.5f, 'f', 1, "0.5"}, {0.5f, 'f', 3, "0.500"}, {0.5f, 'f', 6, "0.500000"},
    {0.5f, 'g', 0, "0.5"}, {0.5f, 'g', 1, "0.5"}, {0.5f, 'g', 3, "0.5"}, {0.5f, 'g', 6, "0.5"},
    {1.25f, 'e', 0, "1e+00"}, {1.25f, 'e', 1, "1.2e+00"}, {1.25f, 'e', 3, "1.250e+00"}, {1.25f, 'e', 6, "1.250000e+00"},
    {1.25f, 'f', 0, "1"}, {1.25f, 'f', 1, "1.2"}, {1.25f, 'f', 3, "1.250"}, {1.25f, 'f', 6, "1.250000"},
    {1.25f, 'g', 0, "1"}, {1.25f, 'g', 1, "1"}, {1.25f, 'g', 3, "1.25"}, {1.25f, 'g', 6, "1.25"},
    {1e10f, 'e', 0, "1e+10"}, {1e10f, 'e', 1, "1.0e+10"}, {1e10f, 'e', 3, "1.000e+10"}, {1e10f, 'e', 6, "1.000000e+10"},
    {1e10f, 'f', 0, "10000000000"}, {1e10f, 'f', 1, "10000000000.0"}, {1e10f, 'f', 3, "10000000000.000"}, {1e10f, 'f', 6, "10000000000.000000"},
    {1e10f, 'g', 0, "1e+10"}, {1e10f, 'g', 1, "1e+10"}, {1e10f, 'g', 3, "1e+10"}, {1e10f, 'g', 6, "1e+10"},
    {100.0f, 'e', 0, "1e+02"}, {100.0f, 'e', 1, "1.0e+02"}, {100.0f, 'e', 3, "1.000e+02"}, {100.0f, 'e', 6, "1.000000e+02"},
    {100.0f, 'f', 0, "100"}, {100.0f, 'f', 1, "100.0"}, {100.0f, 'f', 3, "100.000"}, {100.0f, 'f', 6, "100.000000"},
    {100.0f, 'g', 0, "1e+02"}, {100.0f, 'g', 1, "1e+02"}, {100.0f, 'g', 3, "100"}, {100.0f, 'g', 6, "100"},
    {0.125f, 'e', 0, "1e-01"}, {0.125f, 'e', 1, "1.2e-01"}, {0.125f, 'e', 3, "1.250e-01"}, {0.125f, 'e', 6, "1.250000e-01"},
    {0.125f, 'f', 0, "0"}, {0.125f, 'f', 1, "0.1"}, {0.125f, 'f', 3, "0.125"}, {0.125f, 'f', 6, "0.125000"},
    {0.125f, 'g', 0, "0.1"}, {0.125f, 'g', 1, "0.1"}, {0.125f, 'g', 3, "0.125"}, {0.125f, 'g', 6, "0.125"},
    {3.0f, 'e', 0, "3e+00"}, {3.0f, 'e', 1, "3.0e+00"}, {3.0f, 'e', 3, "3.000e+00"}, {3.0f, 'e', 6, "3.000000e+00"},
    {3.0f, 'f', 0, "3"}, {3.0f, 'f', 1, "3.0"}, {3.0f, 'f', 3, "3.000"}, {3.0f, 'f', 6, "3.000000"},
    {3.0f, 'g', 0, "3"}, {3.0f, 'g', 1, "3"}, {3.0f, 'g', 3, "3"}, {3.0f, 'g', 6, "3"},
    {123456.0f, 'e', 0, "1e+05"}, {123456.0f, 'e', 1, "1.2e+05"}, {123456.0f, 'e', 3, "1.235e+05"}, {123456.0f, 'e', 6, "1.234560e+05"},
    {123456.0f, 'f', 0, "123456"}, {123456.0f, 'f', 1, "123456.0"}, {123456.0f, 'f', 3, "123456.000"}, {123456.0f, 'f', 6, "123456.000000"},
    {123456.0f, 'g', 0, "1e+05"}, {123456.0f, 'g', 1, "1e+05"}, {123456.0f, 'g', 3, "1.23e+05"}, {123456.0f, 'g', 6, "123456"},
    {0.0625f, 'e', 0, "6e-02"}, {0.0625f, 'e', 1, "6.2e-02"}, {0.0625f, 'e', 3, "6.250e-02"}, {0.0625f, 'e', 6, "6.250000e-02"},
    {0.0625f, 'f', 0, "0"}, {0.0625f, 'f', 1, "0.1"}, {0.0625f, 'f', 3, "0.062"}, {0.0625f, 'f', 6, "0.062500"},
    {0.0625f, 'g', 0, "0.06"}, {0.0625f, 'g', 1, "0.06"}, {0.0625f, 'g', 3, "0.0625"}, {0.0625f, 'g', 6, "0.0625"},
    {12.375f, 'e', 0, "1e+01"}, {12.375f, 'e', 1, "1.2e+01"}, {12.375f, 'e', 3, "1.238e+01"}, {12.375f, 'e', 6, "1.237500e+01"},
    {12.375f, 'f', 0, "12"}, {12.375f, 'f', 1, "12.4"}, {12.375f, 'f', 3, "12.375"}, {12.375f, 'f', 6, "12.375000"},
    {12.375f, 'g', 0, "1e+01"}, {12.375f, 'g', 1, "1e+01"}, {12.375f, 'g', 3, "12.4"}, {12.375f, 'g', 6, "12.375"},
    {1024.0f, 'e', 0, "1e+03"}, {1024.0f, 'e', 1, "1.0e+03"}, {1024.0f, 'e', 3, "1.024e+03"}, {1024.0f, 'e', 6, "1.024000e+03"},
    {1024.0f, 'f', 0, "1024"}, {1024.0f, 'f', 1, "1024.0"}, {1024.0f, 'f', 3, "1024.000"}, {1024.0f, 'f', 6, "1024.000000"},
    {1024.0f, 'g', 0, "1e+03"}, {1024.0f, 'g', 1, "1e+03"}, {1024.0f, 'g', 3, "1.02e+03"}, {1024.0f, 'g', 6, "1024"},
    {0.0f, 'e', 0, "0e+00"}, {0.0f, 'e', 1, "0.0e+00"}, {0.0f, 'e', 3, "0.000e+00"}, {0.0f, 'e', 6, "0.000000e+00"},
    {0.0f, 'f', 0, "0"}, {0.0f, 'f', 1, "0.0"}, {0.0f, 'f', 3, "0.000"}, {0.0f, 'f', 6, "0.000000"},
    {0.0f, 'g', 0, "0"}, {0.0f, 'g', 1, "0"}, {0.0f, 'g', 3, "0"}, {0.0f, 'g', 6, "0"},
    {-2.5f, 'e', 0, "-2e+00"}, {-2.5f, 'e', 1, "-2.5e+00"}, {-2.5f, 'e', 3, "-2.500e+00"}, {-2.5f, 'e', 6, "-2.500000e+00"},
    {-2.5f, 'f', 0, "-2"}, {-2.5f, 'f', 1, "-2.5"}, {-2.5f, 'f', 3, "-2.500"}, {-2.5f, 'f', 6, "-2.500000"},
    {-2.5f, 'g', 0, "-2"}, {-2.5f, 'g', 1, "-2"}, {-2.5f, 'g', 3, "-2.5"}, {-2.5f, 'g', 6, "-2.5"},
    {9.999f, 'f', 2, "10.00"},
    {9.6f, 'e', 0, "1e+01"},
    {999999.5f, 'g', 6, "1e+06"},
    {99.5f, 'f', 0, "100"},
    {9.5f, 'g', 1, "1e+01"},
    {0.0004f, 'f', 3, "0.000"},
    {0.0006f, 'f', 3, "0.001"},
    {0.005f, 'f', 2, "0.00"},
    {0.95f, 'f', 1, "0.9"},
    {0.0001f, 'g', 6, "0.0001"},
    {0.00012345f, 'g', 4, "0.0001234"},
    {2.5e-7f, 'g', 6, "2.5e-07"},
    {1234.5f, 'g', 3, "1.23e+03"},
    {1.125f, 'e', 2, "1.12e+00"},
    {65504.0f, 'e', 2, "6.55e+04"},
    {1e-5f, 'e', 3, "1.000e-05"},
    {0.1f, 'e', 6, "1.000000e-01"},
    {0.1f, 'f', 6, "0.100000"},
    {3.4e38f, 'e', 3, "3.400e+38"},
    {1e-30f, 'e', 2, "1.00e-30"},
    {1e-5f, 'g', 6, "1e-05"},
    {123456789.0f, 'g', 6, "1.23457e+08"},
    {12345.678f, 'e', 6, "1.234568e+04"},
    {2.0f, 'f', 3, "2.000"},
};

}  // namespace

TEST(FormatFloat, AgreesWithCPythonOnExactValues) {
    for (const FormatCase &c : kCPythonCases) {
        SCOPED_TRACE(std::string("%.") + std::to_string(c.prec) + c.fmt + " of " + std::to_string(c.value));
        EXPECT_EQ(fmt_float(c.value, c.fmt, c.prec), c.text);
    }
}

TEST(FormatFloat, UpperCaseFormsAndDefaultPrecision) {
    EXPECT_EQ(fmt_float(1e10f, 'E', 2), "1.00E+10");
    EXPECT_EQ(fmt_float(1e-10f, 'G', -1), "1E-10");
    EXPECT_EQ(fmt_float(0.5f, 'F', -1), "0.500000");
    EXPECT_EQ(fmt_float(0.5f, 'e', -1), "5.000000e-01");  // negative precision means 6
    EXPECT_EQ(fmt_float(INFINITY, 'E', 3), "INF");
    EXPECT_EQ(fmt_float(NAN, 'G', 3), "NAN");
}

TEST(FormatFloat, SignsAndSpecialValues) {
    EXPECT_EQ(fmt_float(1.5f, 'f', 1, '+'), "+1.5");
    EXPECT_EQ(fmt_float(1.5f, 'f', 1, ' '), " 1.5");
    EXPECT_EQ(fmt_float(-1.5f, 'f', 1, '+'), "-1.5");
    EXPECT_EQ(fmt_float(-0.0f, 'g', 6), "-0");
    EXPECT_EQ(fmt_float(-0.0f, 'e', 1), "-0.0e+00");
    EXPECT_EQ(fmt_float(INFINITY, 'g', 6), "inf");
    EXPECT_EQ(fmt_float(-INFINITY, 'f', 2), "-inf");
    EXPECT_EQ(fmt_float(INFINITY, 'e', 2, '+'), "+inf");
    // NaN shows no sign of its own, only a requested one.
    EXPECT_EQ(fmt_float(-NAN, 'g', 6), "nan");
    EXPECT_EQ(fmt_float(NAN, 'g', 6, ' '), " nan");
}

// Precision 99 selects the shortest text that reads back as the same stored
// float, in fixed notation below 1e16.
TEST(FormatFloat, ShortestRepr) {
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {1.0f, "1"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {2.5f, "2.5"},
        {100.0f, "100"},
        {1e16f, "1e+16"},
        {1e15f, "1000000000000000"},
        {1e-4f, "0.0001"},
        {1e-5f, "1e-05"},
        {1.5e-7f, "1.5e-07"},
        // pi is stored as 0x40490fd8..0x40490fdb: the nearest 7 digits,
        // 3.141593, read back as 0x40490fdc, but 3.141592 reads back as
        // 0x40490fd8, inside the stored value.
        {3.1415927f, "3.141592"},
        {65536.0f, "65536"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        // 6 digits (0.333333) do not read back; 7 do, since the stored float
        // keeps all but its two lowest bits.
        {1.0f / 3.0f, "0.3333333"},
        // 123456792 reads back from 8 digits; the ninth integer digit is a 0.
        {123456789.0f, "123456790"},
        {3.4028235e38f, "3.402823e+38"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fmt_float(c.value, 'g', OX_FORMAT_FLOAT_PREC_SHORTEST), c.text);
    }
}

// More digits than read back are needed come out as zeros: 0.1 reads back
// from "0.1", so its digits after the first are 0 (CPython, with the exact
// binary value, prints 1.00000001e-01 and 0.10000000149).
TEST(FormatFloat, DigitsBeyondWhatReadsBackAreZeros) {
    EXPECT_EQ(fmt_float(0.1f, 'e', 8), "1.00000000e-01");
    EXPECT_EQ(fmt_float(0.1f, 'f', 11), "0.10000000000");
    EXPECT_EQ(fmt_float(123456789.0f, 'f', 0), "123456790");
    // At most 9 digits are computed: the rest of 2^-10 is written as zeros.
    EXPECT_EQ(fmt_float(0.0009765625f, 'e', 12), "9.765625000000e-04");
    EXPECT_EQ(fmt_float(16777215.0f, 'f', 2), "16777215.00");
}

// The read-back check is the number parser's reading: the significand made
// a float, then scaled by 10^e. 2.36797e-07 read that way lands in the group
// of four stored values of 0x347e4243, so 6 digits are enough, although the
// exact decimal value would round to 0x347e4244, in the next group.
TEST(FormatFloat, ReadBackIsTheParsersReading) {
    const float f = std::bit_cast<float>(uint32_t{0x347e4243});
    EXPECT_EQ(fmt_float(f, 'g', OX_FORMAT_FLOAT_PREC_SHORTEST), "2.36797e-07");
    EXPECT_EQ(fmt_float(f, 'e', 8), "2.36797000e-07");
    EXPECT_EQ(fmt_float(f, 'g', 9), "2.36797e-07");
}

TEST(FormatFloat, FixedNotationTooLongFallsBackToG) {
    // 1e30 has 31 integer digits: with a 33-byte buffer the 'f' text would
    // not fit, so it is written in 'g' style with the same precision.
    EXPECT_EQ(fmt_float(1e30f, 'f', 6), "1e+30");
    EXPECT_EQ(fmt_float(3.4e38f, 'f', 2), "3.4e+38");
    // A value that fits stays in fixed notation, up to the last byte.
    EXPECT_EQ(fmt_float(1e20f, 'f', 6, 0, 29), "100000000000000000000.000000");
    EXPECT_EQ(fmt_float(1e20f, 'f', 6, 0, 28), "1e+20");
    // Without decimals no point is written, so the digits may use its byte.
    EXPECT_EQ(fmt_float(1e20f, 'f', 0, 0, 22), "100000000000000000000");
    EXPECT_EQ(fmt_float(1e20f, 'f', 0, 0, 21), "1e+20");
    EXPECT_EQ(fmt_float(-1e30f, 'f', 0), "-1000000000000000000000000000000");
}

TEST(FormatFloat, HugeFixedPrecisionFallsBackToG) {
    // The precision is capped by the buffer ("0." and the decimals); an 'f'
    // text that then does not fit beside the integer digits is written in
    // 'g' style with that precision (capped again for the exponent).
    struct {
        float value;
        int prec;
        char sign;
        const char *text;
    } const cases[] = {
        {10.0f, 50, 0, "10"},
        {-10.0f, 50, 0, "-10"},
        {2.5f, 99, '+', "+2.50000000000000000000000000000"},  // 29 decimals: the sign takes a byte
        {123456789.0f, 40, 0, "123456790"},
        {1e30f, 50, 0, "1e+30"},
        {3.4e38f, 50, 0, "3.4e+38"},
        {0.5f, 50, 0, "0.500000000000000000000000000000"},  // "0." and 30 decimals fit
        {1.5f, 29, 0, "1.50000000000000000000000000000"},   // 31 bytes of text fit
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt_float(c.value, 'f', c.prec, c.sign), c.text) << c.value << " prec " << c.prec;
    }
    // A 19-byte buffer: 18 bytes of text.
    EXPECT_EQ(fmt_float(123456789.0f, 'f', 40, 0, OX_FORMAT_FLOAT_MIN_BUF_SIZE), "123456790");
}

TEST(FormatFloat, PrecisionIsCappedByTheBuffer) {
    // A 19-byte buffer holds a sign and "d." + 11 decimals + "e-01".
    std::string s = fmt_float(-1.0f / 3.0f, 'e', 30, 0, OX_FORMAT_FLOAT_MIN_BUF_SIZE);
    EXPECT_EQ(s, "-3.33333300000e-01");
    s = fmt_float(2.0f / 3.0f, 'f', 40, 0, OX_FORMAT_FLOAT_MIN_BUF_SIZE);
    EXPECT_EQ(s, "0.6666667000000000");
    s = fmt_float(2.0f / 3.0f, 'g', 40, '+', OX_FORMAT_FLOAT_MIN_BUF_SIZE);
    EXPECT_EQ(s, "+0.6666667");
}

TEST(FormatFloat, SubnormalsAndExtremes) {
    // The smallest normal float: 7 digits land two steps away, in another
    // group of four stored values, so an eighth digit is needed.
    EXPECT_EQ(fmt_float(1.17549435e-38f, 'g', OX_FORMAT_FLOAT_PREC_SHORTEST), "1.1754944e-38");
    // A subnormal (2^-140) reads back from the 6 digits tried first.
    EXPECT_EQ(fmt_float(std::ldexp(1.0f, -140), 'e', 3), "7.175e-43");
    EXPECT_EQ(fmt_float(std::ldexp(1.0f, -140), 'g', OX_FORMAT_FLOAT_PREC_SHORTEST), "7.17465e-43");
    // The largest float: 3.402823e+38 reads back as the same stored value
    // (two steps below, same group of four), so the eighth and ninth
    // digits are zeros.
    EXPECT_EQ(fmt_float(3.4028235e38f, 'e', 8), "3.40282300e+38");
    EXPECT_EQ(fmt_float(3.4028235e38f, 'e', 5), "3.40282e+38");
}

TEST(FormatMantissa, LaysOutDigitsInEachStyle) {
    char buf[40];
    auto lay = [&](uint32_t m, int exp10, char fmt, int digits, int threshold) {
        size_t n = ox_format_mantissa(buf, sizeof(buf), m, exp10, fmt, digits, threshold);
        return std::string(buf, n);
    };
    EXPECT_EQ(lay(12345, -4, 'e', 5, 0), "1.2345e+00");
    EXPECT_EQ(lay(12345, -4, 'e', 7, 0), "1.234500e+00");   // filled with zeros
    EXPECT_EQ(lay(1000, -3, 'e', 3, 0), "1.00e+00");        // a carried digit is cut
    EXPECT_EQ(lay(5, 100, 'E', 1, 0), "5E+100");            // three exponent digits
    EXPECT_EQ(lay(12345, -4, 'f', 2, 0), "1.23");
    EXPECT_EQ(lay(12345, -2, 'f', 4, 0), "123.4500");
    EXPECT_EQ(lay(7, -5, 'f', 5, 0), "0.00007");
    EXPECT_EQ(lay(7, 2, 'f', 0, 0), "700");
    EXPECT_EQ(lay(123, -7, 'g', 3, 3), "1.23e-05");
    EXPECT_EQ(lay(123, -6, 'g', 3, 3), "0.000123");
    EXPECT_EQ(lay(123000, -3, 'g', 6, 6), "123");
    EXPECT_EQ(lay(123, 13, 'g', 9, 16), "1230000000000000");
    EXPECT_EQ(lay(123, 14, 'g', 9, 16), "1.23e+16");
    // Too long for the buffer: nothing is written.
    EXPECT_EQ(ox_format_mantissa(buf, 4, 12345, 0, 'f', 0, 0), 0u);
}

namespace {

// Equal as stored floats: the handle keeps all but the two lowest bits.
bool same_stored(float a, float b) {
    return ((std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b)) & ~uint32_t{3}) == 0;
}

// What the number parser reads from s (the whole text must be a number).
float parse_back(const std::string &s) {
    float v = -1.0f;
    const char *end = ox_parse_float_internal(s.data(), s.size(), &v);
    EXPECT_EQ(end, s.data() + s.size()) << s;
    return v;
}

// Counts the significant digits of a formatted number.
int significant_digits(const std::string &s) {
    int n = 0;
    bool started = false;
    for (char c : s) {
        if (c == 'e' || c == 'E') {
            break;
        }
        if (c >= '1' && c <= '9') {
            started = true;
        }
        if (started && c >= '0' && c <= '9') {
            ++n;
        }
    }
    // Trailing zeros of an integer ("123456790") are not significant.
    size_t end = s.find_first_of("eE");
    std::string mant = s.substr(0, end);
    if (mant.find('.') == std::string::npos) {
        for (size_t i = mant.size(); i-- > 0 && mant[i] == '0' && n > 1;) {
            --n;
        }
    }
    return n;
}

// The n-digit decimals just below and above the positive, finite f, as
// "<digits>e<exponent>" texts, from the exact binary value.
void decimal_neighbours(float f, int n, std::string *below, std::string *above) {
    char exact[160];
    snprintf(exact, sizeof(exact), "%.120e", static_cast<double>(f));
    std::string digits;
    const char *p = exact;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    int e10 = atoi(p + 1);
    uint64_t lo = std::stoull(digits.substr(0, static_cast<size_t>(n)));
    int q = e10 - (n - 1);
    *below = std::to_string(lo) + "e" + std::to_string(q);
    *above = std::to_string(lo + 1) + "e" + std::to_string(q);
}

// Random finite, positive stored floats (the packed form of each).
template <typename F>
void for_random_floats(int count, F &&check) {
    uint32_t x = 0x2545f491u;
    for (int i = 0; i < count;) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        uint32_t bits = x & 0x7fffffffu;
        if ((bits & 0x7f800000u) == 0x7f800000u || bits == 0) {
            continue;
        }
        // The value as the handle gives it back.
        float f = std::bit_cast<float>(ox_float_word_to_bits(ox_float_bits_to_word(bits)));
        check(f);
        ++i;
    }
}

#ifdef OXBOW_SANITIZE
constexpr int kRandomCount = 20000;
#else
constexpr int kRandomCount = 300000;
#endif

}  // namespace

// The shortest-repr text reads back as the same stored float, and no text
// with one digit less does (neither decimal next to the value).
TEST(FormatFloat, ShortestReprRoundTripsAndIsShortest) {
    int failures = 0;
    for_random_floats(kRandomCount, [&](float f) {
        std::string s = fmt_float(f, 'g', OX_FORMAT_FLOAT_PREC_SHORTEST);
        if (!same_stored(parse_back(s), f)) {
            if (++failures < 10) {
                ADD_FAILURE() << s << " does not read back as " << std::hex << std::bit_cast<uint32_t>(f);
            }
            return;
        }
        int n = significant_digits(s);
        if (n > 6) {
            std::string below, above;
            decimal_neighbours(f, n - 1, &below, &above);
            if (same_stored(parse_back(below), f) || same_stored(parse_back(above), f)) {
                if (++failures < 10) {
                    ADD_FAILURE() << s << " is not the shortest: " << below << " or " << above << " reads back";
                }
            }
        }
    });
    EXPECT_EQ(failures, 0);
}

// Nine significant digits in every style read back as the same stored
// float; the 'f' text of a value in its range too.
TEST(FormatFloat, NineDigitTextsRoundTrip) {
    int failures = 0;
    for_random_floats(kRandomCount / 3, [&](float f) {
        std::string texts[3] = {fmt_float(f, 'e', 8), fmt_float(f, 'g', 9), fmt_float(-f, 'E', 12)};
        for (std::string &s : texts) {
            std::string t = s[0] == '-' ? s.substr(1) : s;
            if (!same_stored(parse_back(t), f) && ++failures < 10) {
                ADD_FAILURE() << s << " does not read back as " << std::hex << std::bit_cast<uint32_t>(f);
            }
        }
        if (f >= 1e-3f && f < 1e9f) {
            std::string s = fmt_float(f, 'f', 12);
            if (!same_stored(parse_back(s), f) && ++failures < 10) {
                ADD_FAILURE() << s << " does not read back as " << std::hex << std::bit_cast<uint32_t>(f);
            }
        }
    });
    EXPECT_EQ(failures, 0);
}
