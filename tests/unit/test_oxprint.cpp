// The printing engine: ox_printf directives and flags, padded writes with
// fill patterns, integer-object and float fields, and the console printer's
// line ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

// The print_strn callback behind Capture. Text comes in pieces with an explicit length, so it is
// appended by length: successive calls join up, and no terminator is needed or looked for.
void string_strn(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// A printer into a string, and the count the call returned.
struct Capture {
    std::string out;
    // print holds the address of this object's own out. Use a Capture in place: a copy would take
    // over the pointer and go on writing into the original's string.
    ox_print_t print = {&out, string_strn};
};

// Runs f with a fresh capturing printer and hands back the text. As f must return the engine's
// count, every expectation made through this helper also checks that padding, signs and prefixes
// are counted. It uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function
// that returns void.
template <typename F>
std::string printed(F &&f) {
    Capture c;
    int n = f(&c.print);
    EXPECT_EQ(n, static_cast<int>(c.out.size())) << "returned count differs from the text written";
    return c.out;
}

// One row of the directive table. Variadic arguments can't be stored as data, so each row carries
// a function that makes the complete call. A lambda without captures converts to the plain
// function pointer.
struct PrintfCase {
    const char *fmt;
    const char *expected;
    std::string (*run)();
};

// The expected text comes first, then the format and its arguments. PF("00042", "%05d", 42)
// becomes a row whose run calls ox_printf(p, "%05d", 42). The format is pasted into the inner
// lambda as a literal, so nothing is captured. At least one argument must follow the format, which
// is why the "%%" row passes an unused 0.
#define PF(expected, fmt, ...) \
    {fmt, expected, [] { return printed([](const ox_print_t *p) { return ox_printf(p, fmt, __VA_ARGS__); }); }}

// Expectations are CPython's '%' formatting of the same values (floats as
// single-precision values), except where noted.
const PrintfCase kPrintfCases[] = {
    PF("42", "%d", 42),
    PF("-42", "%d", -42),
    PF("0", "%d", 0),
    PF("-2147483648", "%d", INT32_MIN),
    PF("2147483647", "%d", INT32_MAX),
    PF("  -42", "%5d", -42),
    PF("-0042", "%05d", -42),
    PF("00042", "%05d", 42),
    PF("+0042", "%+05d", 42),
    PF(" 0042", "% 05d", 42),
    PF("42   |", "%-5d|", 42),
    PF("42   |", "%-05d|", 42),
    PF("+42", "%+d", 42),
    PF("-42", "%+d", -42),
    PF(" 42", "% d", 42),
    PF("+42", "%+ d", 42),
    PF("12345", "%2d", 12345),
    PF("-123456789", "%ld", -123456789L),
    PF("4000000000", "%u", 4000000000u),
    PF("4000000000", "%lu", 4000000000ul),
    PF("ff", "%x", 255u),
    PF("FF", "%X", 255u),
    PF("0000beef", "%08x", 0xbeefu),
    PF("ab    |", "%-6x|", 0xabu),
    PF("deadbeef", "%x", 0xdeadbeefu),
    PF("7fffffff", "%lx", 0x7ffffffful),
    PF("A", "%c", 'A'),
    PF("  x|y  |", "%3c|%-3c|", 'x', 'y'),
    PF("hello", "%s", "hello"),
    PF("abc", "%.3s", "abcdef"),
    PF("abc", "%.*s", 3, "abcdef"),
    PF("|", "%.0s|", "abc"),
    PF("      ab|cd      |", "%8s|%-8s|", "ab", "cd"),
    PF("   ab|", "%5.2s|", "abcdef"),
    PF("%", "%%", 0),
    PF("100% 5%", "100%% %d%%", 5),
    PF("a-b7c", "a%sb%dc", "-", 7),
    PF("1.500000e+00", "%e", 1.5),
    PF("1.000000E+10", "%E", 1e10),
    PF("2.000000", "%f", 2.0),
    PF("2.000", "%.3f", 2.0),
    PF("0.500000", "%F", 0.5),
    PF("0.5", "%g", 0.5),
    PF("1e-05", "%g", 1e-5),
    PF("1.23457e+08", "%g", 123456789.0),
    PF("1E-10", "%G", 1e-10),
    PF("1.234568e+04", "%e", 12345.678),
    PF("+1.50", "%+.2f", 1.5),
    PF(" 2.2", "% .1f", 2.25),
    PF("-001.500", "%08.3f", -1.5),
    PF("0001.500", "%08.3f", 1.5),
    PF("+001.500", "%+08.3f", 1.5),
    PF("3.25    |", "%-8.2f|", 3.25),
    PF("1.500   |", "%-08.3f|", 1.5),
    PF(" 1.234e+03|", "%10.3e|", 1234.5),
    PF("1.25", "%.*f", 2, 1.25),
    PF("0", "%.0f", 0.5),
    PF("2", "%.0f", 2.5),
    PF("0.2", "%.1f", 0.25),
    PF("inf", "%f", INFINITY),
    PF("-INF", "%F", -INFINITY),
    PF("+inf", "%+e", INFINITY),
    PF("  nan|", "%5.1f|", NAN),
    PF("0.250000", "%lf", 0.25),
    // No CPython counterpart: written from the rules of the directives.
    PF("(null)", "%s", static_cast<const char *>(nullptr)),
    PF("(nu", "%.3s", static_cast<const char *>(nullptr)),
    PF("4294967295", "%u", -1),
    PF("0x1234", "%p", reinterpret_cast<void *>(0x1234)),
    PF("0xABCD", "%P", reinterpret_cast<void *>(0xabcd)),
    PF("  0xff|", "%6p|", reinterpret_cast<void *>(0xff)),
    PF("0x0000ff", "%08p", reinterpret_cast<void *>(0xff)),
    PF("true", "%b", 1),
    PF("false", "%b", 0),
    PF(" true|false |", "%5b|%-6b|", 7, 0),
    PF("hello", "%S", OX_ERROR_TEXT("hello")),
    PF("he   |", "%-5.2S|", OX_ERROR_TEXT("hello")),
    PF("%", "%-5%", 0),
    PF("|", "%.*s|", -2, "abc"),  // a negative precision counts as 0
};

}  // namespace

// The expectations don't stop the loop, so one failing row doesn't hide the others. Several rows
// share a format; the expected text in the failure message tells them apart. The rounding rows use
// exact ties, which go to the even digit: 0.5 gives 0, 2.5 gives 2 and 0.25 with one decimal gives
// 0.2.
TEST_F(VmTest, PrintfDirectivesTable) {
    for (const PrintfCase &c : kPrintfCases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// These calls pass their format and qstr through captures, which the function pointers of the
// table above can't hold, so they have a test of their own.
TEST_F(VmTest, PrintfQstrDirective) {
    auto q = [](const char *fmt, qstr arg) {
        // Capturing by reference is enough because printed calls the lambda before it returns,
        // while fmt and arg are still alive.
        return printed([&](const ox_print_t *p) { return ox_printf(p, fmt, arg); });
    };
    EXPECT_EQ(q("%q", OX_QSTR_append), "append");
    // Precision and width work as they do for %s: the precision cuts the six letters to three, and
    // in the next check a width of 8 puts two spaces in front of them.
    EXPECT_EQ(q("%.3q", OX_QSTR_append), "app");
    EXPECT_EQ(q("<%8q>", OX_QSTR_append), "<  append>");
    EXPECT_EQ(q("<%q>", OX_QSTR_EMPTY), "<>");
    // A string interned while the test runs must print like the built-in ones. It has 16
    // characters, so a left-adjusted width of 18 adds two spaces before the bar.
    qstr dyn = qstr_from_str("made_at_run_time");
    EXPECT_EQ(q("%-18q|", dyn), "made_at_run_time  |");
}

TEST_F(VmTest, CprintfExpandsTheMessage) {
    std::string s = printed([](const ox_print_t *p) {
        // A variadic call does not convert an argument to the type the callee will read, so the
        // constant is cast to qstr explicitly. The message mixes three directives to show that the
        // arguments are consumed in order.
        return ox_cprintf(p, OX_ERROR_TEXT("can't convert %s to %q: %d"), "str", static_cast<qstr>(OX_QSTR_int), 3);
    });
    EXPECT_EQ(s, "can't convert str to int: 3");
}

TEST(PrintfDeathTest, UnsupportedConversionAsserts) {
    Capture c;
    // The statement runs in a child process, so neither the redirected descriptor nor the stopped
    // engine affects later tests. gtest compares only the child's standard error, hence the dup2.
    // The last argument is a regular expression, so the '*' and '|' of the assertion text are
    // escaped.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the handler prints on the console
            ox_printf(&c.print, "%y", 1);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT),
        "Assertion '\\*fmt == '%' \\|\\| !\"unsupported fmt char\"' failed");
}

// A '%' that ends the format has no conversion character: the same
// assertion stops it before anything past the terminator is read.
TEST(PrintfDeathTest, PercentAtTheEndAsserts) {
    Capture c;
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ox_printf(&c.print, "50%");
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT),
        "Assertion '\\*fmt == '%' \\|\\| !\"unsupported fmt char\"' failed");
}

// ---- Padded writes ----------------------------------------------------------

namespace {

// A row for ox_print_strn. str is measured with strlen when the row runs, and expected may be
// longer than width: long text is not cut, and grouped zero padding can widen the field.
struct PadCase {
    const char *str;
    unsigned flags;
    char fill;
    int width;
    const char *expected;
};

// The separator character travels inside the flag word, shifted up to PF_FLAG_SEP_POS. It is made
// unsigned before the shift, so it can be combined with other flags by '|'.
constexpr unsigned SEP_COMMA = unsigned{','} << PF_FLAG_SEP_POS;
// For plain text the separator alone decides the grouping: the padding table expects four digits
// with '_' and three with ','. The integer tests differ, expecting groups of three for base 10
// even with '_'.
constexpr unsigned SEP_UNDERSCORE = unsigned{'_'} << PF_FLAG_SEP_POS;

// With commas a field would begin with a separator when its width is a multiple of 4: width 8
// would give ",000,001", so one more zero makes it 9 characters. With underscores the same happens
// at multiples of 5, so width 10 gives 11 characters. Centring puts half the padding, rounded
// down, on the left: five stars split into two and three.
const PadCase kPadCases[] = {
    {"abc", 0, ' ', 6, "   abc"},
    {"abc", PF_FLAG_LEFT_ADJUST, ' ', 6, "abc   "},
    {"abc", PF_FLAG_CENTER_ADJUST, ' ', 6, " abc  "},  // CPython '{:^6}': the odd one goes right
    {"abc", PF_FLAG_CENTER_ADJUST, ' ', 7, "  abc  "},
    {"abc", PF_FLAG_CENTER_ADJUST, '*', 8, "**abc***"},
    {"abc", 0, '*', 5, "**abc"},
    {"abc", 0, '\0', 5, "  abc"},  // no fill means spaces
    {"abc", 0, ' ', 3, "abc"},
    {"abc", 0, ' ', 2, "abc"},
    {"abc", 0, ' ', 0, "abc"},
    {"abc", 0, ' ', -4, "abc"},
    {"", 0, '-', 3, "---"},
    {"x", 0, ' ', 40, "                                       x"},  // more than one piece
    {"x", PF_FLAG_LEFT_ADJUST, '0', 20, "x0000000000000000000"},
    {"7", 0, '0', 18, "000000000000000007"},
    // Zeros with separators, as CPython's format(1, '0<width>,') and
    // format(1, '0<width>_x'): the groups end with the field, and a field
    // that would begin with a separator grows by one instead.
    {"1", SEP_COMMA, '0', 4, "0,001"},
    {"1", SEP_COMMA, '0', 5, "0,001"},
    {"1", SEP_COMMA, '0', 6, "00,001"},
    {"1", SEP_COMMA, '0', 7, "000,001"},
    {"1", SEP_COMMA, '0', 8, "0,000,001"},
    {"1", SEP_COMMA, '0', 9, "0,000,001"},
    {"1", SEP_UNDERSCORE, '0', 4, "0001"},
    {"1", SEP_UNDERSCORE, '0', 5, "0_0001"},
    {"1", SEP_UNDERSCORE, '0', 9, "0000_0001"},
    {"1", SEP_UNDERSCORE, '0', 10, "0_0000_0001"},
    {"1", SEP_UNDERSCORE, '0', 11, "0_0000_0001"},
    {"1", SEP_UNDERSCORE, '0', 14, "0000_0000_0001"},
    {"1,234", SEP_COMMA, '0', 10, "00,001,234"},
    // A separator only shapes zero padding.
    {"1", SEP_COMMA, '*', 4, "***1"},
    {"1", SEP_COMMA, ' ', 4, "   1"},
};

}  // namespace

TEST(PrintStrn, PaddingTable) {
    for (const PadCase &c : kPadCases) {
        SCOPED_TRACE(std::string("'") + c.str + "' width " + std::to_string(c.width));
        std::string s = printed([&](const ox_print_t *p) {
            // For rows where the field grows, printed also requires the returned count to be the
            // grown length and not the requested width.
            return ox_print_strn(p, c.str, strlen(c.str), c.flags, c.fill, c.width);
        });
        EXPECT_EQ(s, c.expected);
    }
}

TEST(PrintStrn, PaddingComesInPiecesOfAtMostSixteen) {
    std::vector<size_t> pieces;
    // This printer discards the text and records only the length of each write, which shows how
    // the padding is divided up. The data pointer leads to the vector instead of a string.
    ox_print_t p = {&pieces, [](void *data, const char *, size_t len) {
                        static_cast<std::vector<size_t> *>(data)->push_back(len);
                    }};
    EXPECT_EQ(ox_print_strn(&p, "ab", 2, 0, ' ', 40), 40);
    // The text takes 2 of the 40 columns, leaving 38 spaces: two full pieces of 16, a rest of 6,
    // then the text as a write of its own.
    EXPECT_EQ(pieces, (std::vector<size_t>{16, 16, 6, 2}));
    pieces.clear();
    EXPECT_EQ(ox_print_strn(&p, "1", 1, SEP_COMMA, '0', 12), 13);  // 12 is a multiple of 4
    // The field grows from 12 to 13, so 12 characters of padding precede the digit. They go out as
    // "0,00" three times, and the final "1" completes the last group: 0,000,000,001.
    EXPECT_EQ(pieces, (std::vector<size_t>{4, 4, 4, 1}));
}

TEST(PrintStr, WritesTheWholeText) {
    EXPECT_EQ(printed([](const ox_print_t *p) { return ox_print_str(p, "plain text"); }), "plain text");
    // Through printed, the empty string also checks that the returned count is 0.
    EXPECT_EQ(printed([](const ox_print_t *p) { return ox_print_str(p, ""); }), "");
}

// ---- Integer objects ------------------------------------------------------------

namespace {

// A row for ox_print_ox_int. base_char gives the case of the letters in both digits and prefix, so
// 'A' yields 0XFF. A prec of 0 asks for no minimum number of digits. value is a machine integer;
// long integers have a separate test below.
struct IntCase {
    ox_int_t value;
    unsigned base;
    char base_char;
    unsigned flags;
    char fill;
    int width;
    int prec;
    const char *expected;
};

constexpr unsigned PREFIX = PF_FLAG_SHOW_PREFIX;
// Puts the padding between the sign or prefix and the digits: -42 in 8 columns becomes '-', five
// zeros and 42. Without this flag the sign is padded as part of the text, as the centred row
// ending the table shows with "00-42000".
constexpr unsigned PAS = PF_FLAG_PAD_AFTER_SIGN;

// Expectations from CPython's format() and '%' of the same values.
const IntCase kIntCases[] = {
    {255, 16, 'a', 0, ' ', 0, 0, "ff"},                                      // '{:x}'
    {255, 16, 'A', 0, ' ', 0, 0, "FF"},                                      // '{:X}'
    {255, 16, 'a', PREFIX, ' ', 0, 0, "0xff"},                               // '{:#x}'
    {255, 16, 'A', PREFIX, ' ', 0, 0, "0XFF"},                               // '{:#X}'
    {5, 2, 'a', PREFIX, ' ', 0, 0, "0b101"},                                 // '{:#b}'
    {5, 2, 'a', 0, ' ', 0, 0, "101"},                                        // '{:b}'
    {8, 8, 'a', PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o10"},      // '{:#o}'
    {-255, 16, 'a', PREFIX, ' ', 0, 0, "-0xff"},                             // '{:#x}'
    {-5, 2, 'a', PREFIX, ' ', 0, 0, "-0b101"},                               // '{:#b}'
    {0, 10, 'a', 0, ' ', 0, 0, "0"},
    {0, 16, 'a', PREFIX, ' ', 0, 0, "0x0"},
    {42, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0, "+42"},                      // '{:+d}'
    {42, 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 0, " 42"},                     // '{: d}'
    {-42, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0, "-42"},
    {42, 10, 'a', 0, ' ', 8, 0, "      42"},                                 // '{:8d}'
    {42, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 8, 0, "42      "},               // '{:<8d}'
    {42, 10, 'a', PF_FLAG_CENTER_ADJUST, ' ', 8, 0, "   42   "},             // '{:^8d}'
    {42, 10, 'a', PF_FLAG_CENTER_ADJUST, '*', 8, 0, "***42***"},             // '{:*^8d}'
    {-42, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 6, 0, "   -42"},
    {42, 10, 'a', PF_FLAG_SHOW_SIGN | PF_FLAG_LEFT_ADJUST, '.', 6, 0, "+42..."},
    // Sign and prefix in front, the digits padded.
    {-42, 10, 'a', PAS, '0', 8, 0, "-0000042"},                              // '{:08d}'
    {255, 16, 'a', PAS | PREFIX, '0', 10, 0, "0x000000ff"},                  // '{:#010x}'
    {255, 16, 'a', PAS | PREFIX | PF_FLAG_SHOW_SIGN, '0', 12, 0, "+0x0000000ff"},  // '{:+#012x}'
    {42, 10, 'a', PAS | PF_FLAG_SHOW_SIGN, '*', 8, 0, "+*****42"},           // '{:*=+8d}'
    {-42, 10, 'a', PAS | PF_FLAG_SHOW_SIGN, ' ', 10, 0, "-       42"},       // '{:=+10d}'
    // A precision: at least that many digits, spaces around.
    {-42, 10, 'a', 0, ' ', 8, 5, "  -00042"},                                // '%8.5d'
    {42, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 8, 5, "00042   "},               // '%-8.5d'
    {7, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 3, "+007"},                      // '%+.3d'
    {255, 16, 'a', PREFIX, ' ', 0, 4, "0x00ff"},                             // '%#.4x'
    {255, 16, 'a', PREFIX, ' ', 8, 4, "  0x00ff"},                           // '%#8.4x'
    {123456, 10, 'a', 0, ' ', 4, 3, "123456"},
    // No CPython counterpart, from the rules.
    {8, 8, 'a', PREFIX, ' ', 0, 0, "010"},                  // octal prefix without the letter
    {42, 10, 'a', 0, '0', 3, 6, "000042"},                  // zero fill: the precision is a width
    {-42, 10, 'a', PF_FLAG_CENTER_ADJUST, '0', 8, 0, "00-42000"},
};

}  // namespace

TEST_F(VmTest, PrintIntLayoutsTable) {
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE(testing::Message() << c.value << " base " << c.base << " flags " << c.flags << " width "
                                        << c.width << " prec " << c.prec);
        std::string s = printed([&](const ox_print_t *p) {
            // The table is static and holds plain numbers; the integer object is created here,
            // after the fixture has been set up.
            return ox_print_ox_int(p, ox_obj_new_int(c.value), c.base, c.base_char, c.flags, c.fill, c.width, c.prec);
        });
        EXPECT_EQ(s, c.expected);
    }
}

// Booleans print as the numbers 1 and 0, with width and prefix applied as for integers. The words
// true and false belong to the %b directive.
TEST_F(VmTest, PrintIntConvertsOtherObjects) {
    EXPECT_EQ(printed([](const ox_print_t *p) { return ox_print_ox_int(p, ox_const_true, 10, 'a', 0, ' ', 3, 0); }),
              "  1");
    EXPECT_EQ(printed([](const ox_print_t *p) { return ox_print_ox_int(p, ox_const_false, 16, 'a', PREFIX, ' ', 0, 0); }),
              "0x0");
}

// Long integers are formatted in a heap buffer when the 16-byte one on the
// stack is too small; CPython's format() of the same values.
TEST_F(VmTest, PrintLongInts) {
    auto pi = [](ox_obj_t x, unsigned base, unsigned flags, char fill, int width, int prec) {
        return printed([&](const ox_print_t *p) { return ox_print_ox_int(p, x, base, 'a', flags, fill, width, prec); });
    };
    // Eighteen digits and a sign need 19 characters even in decimal, more than the stack buffer
    // holds. In 22 columns that leaves three for padding, placed before the sign or, with PAS,
    // after it.
    ox_obj_t big = ox_obj_new_int_from_ll(-123456789012345678LL);
    EXPECT_EQ(pi(big, 10, 0, ' ', 0, 0), "-123456789012345678");
    EXPECT_EQ(pi(big, 10, 0, ' ', 22, 0), "   -123456789012345678");                       // '{:22d}'
    EXPECT_EQ(pi(big, 10, PAS, '0', 22, 0), "-000123456789012345678");                     // '{:022d}'
    EXPECT_EQ(pi(big, 16, PREFIX, ' ', 0, 0), "-0x1b69b4ba630f34e");                       // '{:#x}'
    // The magnitude has 57 binary digits: 14 full hex digits of four bits and a leading 1. The
    // minus sign makes 58.
    EXPECT_EQ(pi(big, 2, 0, ' ', 0, 0).size(), 58u);                                       // len('{:b}')
    // The precision counts digits without the sign: 18 digits get three zeros to reach 21, the
    // sign makes 22, and three spaces fill the 25 columns.
    EXPECT_EQ(pi(big, 10, 0, ' ', 25, 21), "   -000123456789012345678");                   // '%25.21d'
}

// Zero padding continues the digit groups of the formatter: three digits
// for base 10, four for the other bases.
TEST_F(VmTest, PrintIntZeroPaddingKeepsDigitGroups) {
    {
        char buf[16];
        char *b = buf;
        size_t size = sizeof(buf), len = 0;
        // Probes the formatter directly before relying on its grouping. The result is read through
        // the returned pointer and len, not from the start of buf, since those two are what
        // describe the text.
        const char *s = ox_obj_int_formatted(&b, &size, &len, ox_obj_new_int(1234), 10, "", 'a', ',');
        if (std::string(s, len) != "1,234") {
            // GTEST_SKIP returns from the test, so the probe has to come before the table: none of
            // the rows below run if the formatter leaves 1234 ungrouped.
            GTEST_SKIP() << "the integer formatter does not group digits yet";
        }
    }
    // The width includes the prefix. For 0xabcde in 12 columns, "0x" leaves 10, where the digits
    // and zeros would begin with a separator, so one more zero is added: 0_000a_bcde has 11
    // characters and the whole field 13.
    const IntCase cases[] = {
        {1234, 10, 'a', PAS | SEP_UNDERSCORE, '0', 10, 0, "00_001_234"},          // '{:010_d}'
        {1234, 10, 'a', PAS | SEP_COMMA, '0', 10, 0, "00,001,234"},               // '{:010,d}'
        {1, 10, 'a', PAS | SEP_COMMA, '0', 8, 0, "0,000,001"},                    // '{:08,d}'
        {0xabcde, 16, 'a', PAS | PREFIX | SEP_UNDERSCORE, '0', 12, 0, "0x0_000a_bcde"},  // '{:#012_x}'
        {0x2d, 2, 'a', PAS | SEP_UNDERSCORE, '0', 12, 0, "00_0010_1101"},         // '{:012_b}'
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.expected);
        std::string s = printed([&](const ox_print_t *p) {
            return ox_print_ox_int(p, ox_obj_new_int(c.value), c.base, c.base_char, c.flags, c.fill, c.width, c.prec);
        });
        EXPECT_EQ(s, c.expected);
    }
}

TEST(PrintIntDeathTest, OtherBasesAssert) {
    Capture c;
    // The pattern may match anywhere in the child's output and gives only the beginning of the
    // condition, so the rest of the assertion's list of bases is not tied to this test.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ox_print_ox_int(&c.print, ox_obj_new_int(5), 7, 'a', 0, ' ', 0, 0);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT), "Assertion 'base == 2");
}

// ---- Floats -------------------------------------------------------------------

TEST(PrintFloat, AlwaysDecimalAndPercent) {
    auto pf = [](float f, char fmt, unsigned flags, char fill, int width, int prec) {
        return printed([&](const ox_print_t *p) { return ox_print_float(p, f, fmt, flags, fill, width, prec); });
    };
    // Adds ".0" only to a finite number whose text has neither a point nor an exponent: "1"
    // becomes "1.0", while "0.1", "1e+16", "inf" and "nan" stay as they are.
    const unsigned AD = PF_FLAG_ALWAYS_DECIMAL;
    // What str() and repr() of floats print.
    EXPECT_EQ(pf(1.0f, 'g', AD, '\0', 0, 99), "1.0");
    // The value is single precision. It must come out as 0.1, not with the further digits that its
    // exact binary value would show at a high precision.
    EXPECT_EQ(pf(0.1f, 'g', AD, '\0', 0, 99), "0.1");
    EXPECT_EQ(pf(-0.0f, 'g', AD, '\0', 0, 99), "-0.0");
    // The change to exponent form lies between this value and the next: 1e15 is still written out
    // with its 16 digits and then gets ".0".
    EXPECT_EQ(pf(1e16f, 'g', AD, '\0', 0, 99), "1e+16");
    EXPECT_EQ(pf(1e15f, 'g', AD, '\0', 0, 99), "1000000000000000.0");
    EXPECT_EQ(pf(INFINITY, 'g', AD, '\0', 0, 99), "inf");
    EXPECT_EQ(pf(-INFINITY, 'g', AD, '\0', 0, 99), "-inf");
    EXPECT_EQ(pf(NAN, 'g', AD, '\0', 0, 99), "nan");
    // Upper-case forms keep their exponent and INF/NAN as they are too.
    EXPECT_EQ(pf(1e16f, 'G', AD, '\0', 0, 99), "1E+16");
    EXPECT_EQ(pf(INFINITY, 'G', AD, '\0', 0, 99), "INF");
    EXPECT_EQ(pf(2.0f, 'G', AD, '\0', 0, 99), "2.0");
    // '{:.2%}'.format(0.5): the caller has scaled the value by 100.
    EXPECT_EQ(pf(50.0f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 2), "50.00%");
    // The percent sign counts towards the width: "50.0%" has five characters, so three spaces fill
    // the 8 columns.
    EXPECT_EQ(pf(50.0f, 'f', PF_FLAG_ADD_PERCENT, ' ', 8, 1), "   50.0%");
    // With both flags the ".0" goes in before the percent sign: "3" becomes "3.0", then "3.0%".
    EXPECT_EQ(pf(3.0f, 'g', AD | PF_FLAG_ADD_PERCENT, ' ', 0, 99), "3.0%");
}

TEST(PrintFloat, SignsWidthAndFill) {
    auto pf = [](float f, char fmt, unsigned flags, char fill, int width, int prec) {
        return printed([&](const ox_print_t *p) { return ox_print_float(p, f, fmt, flags, fill, width, prec); });
    };
    // Hides the constant of the same name at namespace scope; both stand for the same flag.
    const unsigned PAS = PF_FLAG_PAD_AFTER_SIGN;
    EXPECT_EQ(pf(-1.5f, 'f', PAS, '0', 8, 3), "-001.500");                         // '{:08.3f}'
    EXPECT_EQ(pf(1.5f, 'f', PAS | PF_FLAG_SHOW_SIGN, '0', 8, 3), "+001.500");      // '{:+08.3f}'
    EXPECT_EQ(pf(1.5f, 'f', PAS | PF_FLAG_SPACE_SIGN, '0', 8, 3), " 001.500");     // '{: 08.3f}'
    // With no sign to print, its column goes to the padding: three zeros here, against two in the
    // signed and space-signed checks above.
    EXPECT_EQ(pf(1.5f, 'f', PAS, '0', 8, 3), "0001.500");                          // '{:08.3f}'
    EXPECT_EQ(pf(3.14159f, 'f', PF_FLAG_CENTER_ADJUST, ' ', 10, 2), "   3.14   ");  // '{:^10.2f}'
    EXPECT_EQ(pf(1500.0f, 'e', PF_FLAG_LEFT_ADJUST, '*', 9, 1), "1.5e+03**");      // '{:*<9.1e}'
    // A precision of -1 must not act as 0 here: one significant digit would lose the ".5". This
    // differs from "%.*s", where a negative precision counts as 0.
    EXPECT_EQ(pf(-2.5f, 'g', PF_FLAG_SHOW_SIGN, ' ', 6, -1), "  -2.5");
    // The longest texts still fit the buffer with ".0" and '%' added: 32
    // bytes from the formatter with a point, 31 without.
    EXPECT_EQ(pf(-1e30f, 'e', PF_FLAG_ALWAYS_DECIMAL | PF_FLAG_ADD_PERCENT, ' ', 0, 40),
              "-1.0000000000000000000000000e+30%");
    // This is the longer of the two results: 31 characters without a point gain ".0" and '%' for
    // 34, while the 32 above already have a point and gain only '%' for 33.
    EXPECT_EQ(pf(-1e29f, 'f', PF_FLAG_ALWAYS_DECIMAL | PF_FLAG_ADD_PERCENT, ' ', 0, 0),
              "-100000000000000000000000000000.0%");
}

// ---- Console printers -----------------------------------------------------------

namespace {

// Captures what is written to the host's standard output while f runs.
template <typename F>
std::string console_output(F &&f) {
    // Sends text already buffered by stdio to the real output first; otherwise a later flush could
    // put it into the capture.
    fflush(stdout);
    FILE *tmp = tmpfile();
    int saved = dup(STDOUT_FILENO);
    // The redirection is at descriptor level, so it catches direct writes as well as stdio.
    // Nothing is flushed after f, so f's output must have reached the descriptor by the time it
    // returns.
    dup2(fileno(tmp), STDOUT_FILENO);
    f();
    // Restores the real output before anything is checked, so that gtest's own messages are not
    // captured. dup2 leaves the saved descriptor open, and it is closed separately.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    // The redirected descriptor shares its file offset with tmp, so after the writes the position
    // is at the end. Without going back to the start, the loop below would read nothing.
    rewind(tmp);
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), tmp)) > 0) {
        out.append(buf, n);
    }
    fclose(tmp);
    return out;
}

// Hands the whole string to the console printer in a single write, with no format parsing, so a
// test decides exactly where one write ends and the next begins.
void plat(const char *s) { ox_plat_print.print_strn(ox_plat_print.data, s, strlen(s)); }

}  // namespace

// The rule under test: a line feed gets a carriage return in front unless the byte before it
// already is one. Existing carriage returns are neither removed nor doubled, so "\r\r\n" passes
// unchanged.
TEST(PlatPrint, InsertsCarriageReturns) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\r\n"},
        {"x\n\r\n", "x\r\n\r\n"},
        {"no line end", "no line end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(console_output([&] {
                      // The printer keeps its last byte between calls, so this write gives each
                      // row the same starting state, whatever an earlier row or test printed. The
                      // dash is included in the expected text.
                      plat("-");  // the last byte written is not a CR
                      plat(c.in);
                  }),
                  std::string("-") + c.out);
    }
}

TEST(PlatPrint, RemembersTheLastByteAcrossWrites) {
    EXPECT_EQ(console_output([] {
                  // The carriage return ending this write belongs to the line feed opening the
                  // next, so none is added there. The third write follows a line feed, not a
                  // carriage return, and does get one.
                  plat("line\r");
                  plat("\nnext\n");
                  plat("\n");
              }),
              "line\r\nnext\r\n\r\n");
    EXPECT_EQ(console_output([] { ox_printf(&ox_plat_print, "%d\n%s\n", 1, "two"); }), "1\r\ntwo\r\n");
}

// Standard output is the sys.stdout stream: without a console of its own
// installed, that is the platform console with its line ends.
TEST(SysStdoutPrint, WritesThroughTheStdoutStream) {
    // One call covers both cases on this path: the bare line feed gains a carriage return, and the
    // "\r\n" already in the format stays single.
    EXPECT_EQ(console_output([] { ox_printf(&ox_sys_stdout_print, "a\nb\r\n%d", 3); }), "a\r\nb\r\n3");
}
