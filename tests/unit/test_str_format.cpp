// The % operator and str.format: tables of (format, arguments, expected
// text) and of (format, arguments, expected exception), the numbering and
// nesting rules of replacement fields, character counting in widths and
// precisions, interning of results and keys, and the guards against huge
// widths and deep nesting.
//
// Arguments are written as Python literals and read by a small reader
// below, so that each row reads as the Python expression it stands for.
// Where CPython and these rules agree, the expectations are CPython's
// (floats are single precision here, so the float values are chosen to
// print alike in both).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

// ---- A reader of Python literals ----------------------------------------------
// ints (decimal or 0x, any size), floats (and inf, nan), 'str' and b'bytes'
// with \x \u \U \n \t \\ \' escapes, True, False, None, tuples and dicts.
class Literal {
   public:
    explicit Literal(const char *text) : p_(text) {}

    ox_obj_t read() {
        ox_obj_t v = value();
        skip_space();
        EXPECT_EQ(*p_, '\0') << "trailing text in literal: " << p_;
        return v;
    }

   private:
    const char *p_;

    void skip_space() {
        while (*p_ == ' ') {
            ++p_;
        }
    }

    bool take(const char *word) {
        size_t n = strlen(word);
        if (strncmp(p_, word, n) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }

    ox_obj_t value() {
        skip_space();
        if (take("True")) {
            return ox_const_true;
        }
        if (take("False")) {
            return ox_const_false;
        }
        if (take("None")) {
            return ox_const_none;
        }
        if (take("inf")) {
            return ox_obj_new_float(__builtin_inff());
        }
        if (take("nan")) {
            return ox_obj_new_float(__builtin_nanf(""));
        }
        if (*p_ == '(') {
            return sequence(')', false);
        }
        if (*p_ == '{') {
            return sequence('}', true);
        }
        if (*p_ == '\'') {
            return text(false);
        }
        if (p_[0] == 'b' && p_[1] == '\'') {
            ++p_;
            return text(true);
        }
        return number();
    }

    ox_obj_t sequence(char close, bool is_dict) {
        ++p_;
        // Items wait on the C stack, where the collector sees them.
        ox_obj_t items[16];
        size_t n = 0;
        ox_obj_t dict = is_dict ? ox_obj_new_dict(0) : OX_OBJ_NULL;
        for (;;) {
            skip_space();
            if (*p_ == close) {
                ++p_;
                break;
            }
            ox_obj_t item = value();
            skip_space();
            if (is_dict) {
                EXPECT_EQ(*p_, ':');
                ++p_;
                ox_obj_dict_store(dict, item, value());
                skip_space();
            } else {
                EXPECT_LT(n, OX_ARRAY_SIZE(items));
                items[n++] = item;
            }
            if (*p_ == ',') {
                ++p_;
            } else {
                EXPECT_EQ(*p_, close) << "bad literal at: " << p_;
            }
        }
        return is_dict ? dict : ox_obj_new_tuple(n, items);
    }

    ox_obj_t text(bool is_bytes) {
        ++p_;  // opening quote
        std::string out;
        while (*p_ != '\'' && *p_ != '\0') {
            if (*p_ != '\\') {
                out += *p_++;
                continue;
            }
            ++p_;
            char e = *p_++;
            unsigned long code = 0;
            switch (e) {
                case 'n':
                    out += '\n';
                    continue;
                case 't':
                    out += '\t';
                    continue;
                case 'x':
                    code = strtoul(std::string(p_, 2).c_str(), nullptr, 16);
                    p_ += 2;
                    break;
                case 'u':
                    code = strtoul(std::string(p_, 4).c_str(), nullptr, 16);
                    p_ += 4;
                    break;
                case 'U':
                    code = strtoul(std::string(p_, 8).c_str(), nullptr, 16);
                    p_ += 8;
                    break;
                default:
                    out += e;
                    continue;
            }
            if (is_bytes) {
                out += static_cast<char>(code);
            } else {
                VSTR_FIXED(ch, 4);
                vstr_add_char(&ch, static_cast<unichar>(code));
                out.append(ch.buf, ch.len);
            }
        }
        ++p_;  // closing quote
        return is_bytes ? oxtest::bytes(out.data(), out.size()) : ox_obj_new_str(out.data(), out.size());
    }

    ox_obj_t number() {
        const char *start = p_;
        bool neg = false;
        if (*p_ == '-') {
            neg = true;
            ++p_;
        }
        if (take("inf")) {
            return ox_obj_new_float(-__builtin_inff());
        }
        unsigned base = 10;
        if (p_[0] == '0' && p_[1] == 'x') {
            base = 16;
            p_ += 2;
        }
        const char *digits = p_;
        bool is_float = false;
        while ((*p_ >= '0' && *p_ <= '9') || (base == 16 && isxdigit(static_cast<unsigned char>(*p_))) ||
               (base == 10 && (*p_ == '.' || *p_ == 'e' || ((*p_ == '-' || *p_ == '+') && p_[-1] == 'e')))) {
            is_float = is_float || (base == 10 && (*p_ == '.' || *p_ == 'e'));
            ++p_;
        }
        EXPECT_GT(p_, digits) << "bad literal at: " << start;
        if (is_float) {
            return ox_obj_new_float(strtof(std::string(start, p_).c_str(), nullptr));
        }
        const char *d = digits;
        return ox_obj_new_int_from_str_len(&d, static_cast<size_t>(p_ - digits), neg, base);
    }
};

ox_obj_t lit(const char *text) { return Literal(text).read(); }

std::string text_of(ox_obj_t o) {
    size_t len;
    const byte *d = ox_obj_str_get_data_no_check(o, &len);
    return std::string(reinterpret_cast<const char *>(d), len);
}

// Runs make() and checks that it returns a value of exactly the type given
// (a str may be interned) holding the text expected.
template <typename F>
void expect_result(F &&make, const ox_obj_type_t *type, const char *expected) {
    ox_obj_t r = OX_OBJ_NULL;
    ox_obj_t exc = oxtest::catch_raise([&] { r = make(); });
    ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
    EXPECT_EQ(ox_obj_get_type(r), type);
    EXPECT_EQ(text_of(r), expected);
}

// pattern % rhs through the runtime's binary operation.
ox_obj_t modulo(ox_obj_t pattern, ox_obj_t rhs) { return ox_binary_op(OX_BINARY_OP_MODULO, pattern, rhs); }

// fmt.format(*args, **kwargs) through the formatter itself. The values
// stay on the C stack (the collector does not see host containers, nor
// pointers into the middle of a block).
ox_obj_t format(ox_obj_t fmt, const char *args, const char *kwargs) {
    volatile ox_obj_t tuple = lit(args);
    volatile ox_obj_t dict = kwargs != nullptr ? lit(kwargs) : OX_OBJ_NULL;
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(tuple, &n, &items);
    ox_obj_t all[17] = {fmt};
    EXPECT_LT(n, OX_ARRAY_SIZE(all));
    for (size_t i = 0; i < n; ++i) {
        all[i + 1] = items[i];
    }
    ox_obj_t r = ox_obj_str_format(n + 1, all, dict != OX_OBJ_NULL ? ox_obj_dict_get_map(dict) : nullptr);
    (void)tuple;
    return r;
}

// ---- % formatting ---------------------------------------------------------------

struct ModCase {
    const char *fmt;
    const char *rhs;       // the right operand as a Python literal
    const char *expected;  // the text, or the exception as "Type: message"
};

// CPython gives the same text for every row.
const ModCase kModCases[] = {
    {"%5.2f|%-4d|%x|%#o", "(3.14159, 7, 255, 8)", " 3.14|7   |ff|0o10"},
    {"%s", "'x'", "x"},
    {"abc", "()", "abc"},
    {"100%%", "()", "100%"},
    {"%(a)s", "{'a': 1}", "1"},
    {"%(a)s-%(b)r-%(a)d", "{'a': 2, 'b': 'q'}", "2-'q'-2"},
    {"no fields", "{'a': 1}", "no fields"},
    {"%s", "{'a': 1}", "{'a': 1}"},
    {"%s|%r", "('it', 'it')", "it|'it'"},
    {"%s", "((1, 2),)", "(1, 2)"},
    {"%s %s", "(None, True)", "None True"},
    // integers
    {"%d|%i|%u", "(-42, 42, 7)", "-42|42|7"},
    {"%5d|%-5d|%05d|%+d|% d", "(-42, 42, -42, 5, 5)", "  -42|42   |-0042|+5| 5"},
    {"%.3d|%5.3d|%-6.3d|%+.3d", "(7, 7, 7, 7)", "007|  007|007   |+007"},
    {"%08.3d", "(7,)", "00000007"},
    {"%x|%X|%#x|%#X|%#x", "(255, 255, 255, 255, -255)", "ff|FF|0xff|0XFF|-0xff"},
    {"%o|%#o|%#o", "(8, 8, 0)", "10|0o10|0o0"},
    {"%#06x|%-#6x|", "(255, 255)", "0x00ff|0xff  |"},
    {"%d", "(True,)", "1"},
    {"%d", "(1180591620717411303424,)", "1180591620717411303424"},
    {"%x", "(0xdeadbeefcafe,)", "deadbeefcafe"},
    {"%d|%d|%i", "(3.7, -3.7, 8589934592.0)", "3|-3|8589934592"},
    // star width and precision
    {"%*d|", "(5, 42)", "   42|"},
    {"%-*d|", "(4, 7)", "7   |"},
    {"%.*f", "(2, 3.14159)", "3.14"},
    {"%*.*f|", "(8, 3, 2.5)", "   2.500|"},
    {"%.*f|%.*s|", "(-1, 2.5, -1, 'abc')", "2||"},
    // floats
    {"%f|%e|%g", "(1.5, 1234.5, 0.0001)", "1.500000|1.234500e+03|0.0001"},
    {"%E|%G|%.3g", "(1.5, 1e-10, 1234567)", "1.500000E+00|1E-10|1.23e+06"},
    {"%+.1f|% .1f|%010.3f", "(2.5, 2.5, -3.14159)", "+2.5| 2.5|-00003.142"},
    {"%-8.2f|", "(2.5,)", "2.50    |"},
    {"%f", "(5,)", "5.000000"},
    {"%f|%f", "(inf, -inf)", "inf|-inf"},
    // text fields
    {"%5s|%-5s|%.2s|%5.1s|", "('ab', 'ab', 'abc', 'xyz')", "   ab|ab   |ab|    x|"},
    {"%05s|", "('ab',)", "   ab|"},
    {"%.3r", "('abc',)", "'ab"},
    {"%c%c%c", "('a', 98, 0x10ffff)", "ab\xf4\x8f\xbf\xbf"},
    {"%3c|%-3c|%03c", "('a', 'b', 'c')", "  a|b  |  c"},
    {"%s", "(b'ab',)", "b'ab'"},
    // precisions cut whole characters; widths count bytes
    {"%.3s", "('\\u00e9\\u00e8\\u00e0\\u00fc',)", "\u00e9\u00e8\u00e0"},
    {"%5s|%-3s|", "('\\u00e9', '\\u00e9')", "   \u00e9|\u00e9 |"},
    {"%.2r", "('\\u00e9',)", "'\u00e9"},
    {"%c|%3c", "('\\u00e9', 233)", "\u00e9| \u00e9"},
    // left adjustment wins over zero padding
    {"%-05d|%-06.2f|", "(3, 2.5)", "3    |2.50  |"},
    {"%*d|", "(-5, 1)", "1    |"},
};

TEST_F(VmTest, ModuloFormatTable) {
    for (const ModCase &c : kModCases) {
        SCOPED_TRACE(std::string("'") + c.fmt + "' % " + c.rhs);
        expect_result([&] { return modulo(oxtest::str(c.fmt), lit(c.rhs)); }, &ox_type_str, c.expected);
    }
}

// Bytes formats give bytes; widths and precisions count bytes there.
const ModCase kBytesModCases[] = {
    {"%s|%5s|%-4s|", "(b'ab', b'ab', b'ab')", "ab|   ab|ab  |"},
    {"%d %x %r", "(12, 255, 'q')", "12 ff 'q'"},
    {"%.1s|", "(b'\\xc3\\xa9',)", "\xc3|"},
    {"%%", "()", "%"},
};

TEST_F(VmTest, ModuloFormatBytes) {
    for (const ModCase &c : kBytesModCases) {
        SCOPED_TRACE(std::string("b'") + c.fmt + "' % " + c.rhs);
        expect_result([&] { return modulo(oxtest::bytes(c.fmt), lit(c.rhs)); }, &ox_type_bytes, c.expected);
    }
}

const ModCase kModErrors[] = {
    {"abc%", "()", "ValueError: incomplete format"},
    {"%5", "(1,)", "ValueError: incomplete format"},
    {"%.", "(1,)", "ValueError: incomplete format"},
    {"%-#", "(1,)", "ValueError: incomplete format"},
    {"%(a)s", "(1,)", "TypeError: format needs a dict"},
    {"%(a", "{'a': 1}", "ValueError: incomplete format key"},
    {"%(b)s", "{'a': 1}", "KeyError: b"},
    {"%d %d", "(1,)", "TypeError: format string needs more arguments"},
    {"%*d", "(5,)", "TypeError: format string needs more arguments"},
    {"%.*f", "(2,)", "TypeError: format string needs more arguments"},
    {"%d", "(1, 2)", "TypeError: format string didn't convert all arguments"},
    {"x", "5", "TypeError: format string didn't convert all arguments"},
    {"%c", "('ab',)", "TypeError: %c needs int or char"},
    {"%c", "(1.5,)", "TypeError: %c needs int or char"},
    {"%c", "(0x110000,)", "OverflowError: char not in range(0x110000)"},
    {"%c", "(-1,)", "OverflowError: char not in range(0x110000)"},
    {"%c", "(1180591620717411303424,)", "OverflowError: char not in range(0x110000)"},
    {"%y", "(1,)", "ValueError: unsupported format character 'y' (0x79) at index 1"},
    {"ab%-5y", "(1,)", "ValueError: unsupported format character 'y' (0x79) at index 5"},
    // a non-ASCII or unprintable character shows as '?' with its code point
    {"%\u00e9", "(1,)", "ValueError: unsupported format character '?' (0xe9) at index 1"},
    {"%\x01", "(1,)", "ValueError: unsupported format character '?' (0x1) at index 1"},
    {"%99999999999d", "(1,)", "ValueError: width too big"},
    {"%.99999999999d", "(1,)", "ValueError: precision too big"},
    {"%d", "('a',)", "TypeError: can't convert str to int"},
};

TEST_F(VmTest, ModuloFormatErrors) {
    for (const ModCase &c : kModErrors) {
        SCOPED_TRACE(std::string("'") + c.fmt + "' % " + c.rhs);
        EXPECT_RAISES(modulo(oxtest::str(c.fmt), lit(c.rhs)), c.expected);
    }
    // In a bytes format a byte is reported as itself.
    EXPECT_RAISES(modulo(oxtest::bytes("%\xff"), lit("(1,)")),
                  "ValueError: unsupported format character '?' (0xff) at index 1");
}

TEST_F(VmTest, ModuloFormatDirectCall) {
    // The binary operation hands over the tuple's items, or the single
    // object, and a dict operand for %(key).
    ox_obj_t args[] = {oxtest::small(1), oxtest::str("b")};
    EXPECT_EQ(text_of(ox_str_modulo_format(oxtest::str("%d-%s"), 2, args, OX_OBJ_NULL)), "1-b");
    ox_obj_t dict = lit("{'k': 3}");
    EXPECT_EQ(text_of(ox_str_modulo_format(oxtest::str("%(k)03d"), 1, &dict, dict)), "003");
    // %(key) keys are str even in a bytes format.
    EXPECT_EQ(text_of(modulo(oxtest::bytes("%(k)s"), lit("{'k': b'v'}"))), "v");
    // A tuple as the single value must be wrapped in a tuple.
    ox_obj_t inner = lit("((1, 2),)");
    EXPECT_EQ(text_of(modulo(oxtest::str("%s"), inner)), "(1, 2)");
    EXPECT_RAISES(modulo(oxtest::str("%s"), lit("(1, 2)")), "TypeError: format string didn't convert all arguments");
}

TEST_F(VmTest, ModuloFormatKeysAreInterned) {
    // The dict holds a heap str key; the lookup interns the text of the
    // specifier and still finds it.
    const char *name = "zq_modulo_key_unseen";
    ASSERT_EQ(qstr_find_strn(name, strlen(name)), OX_QSTR_NULL);
    ox_obj_t key = ox_obj_new_str(name, strlen(name));
    ASSERT_FALSE(ox_obj_is_qstr(key));
    ox_obj_t dict = ox_obj_new_dict(1);
    ox_obj_dict_store(dict, key, oxtest::small(5));
    EXPECT_EQ(text_of(modulo(oxtest::str("%(zq_modulo_key_unseen)d"), dict)), "5");
    EXPECT_NE(qstr_find_strn(name, strlen(name)), OX_QSTR_NULL);

    // A key longer than any interned text is still found.
    std::string long_name(300, 'k');
    ox_obj_t long_key = ox_obj_new_str(long_name.data(), long_name.size());
    ox_obj_dict_store(dict, long_key, oxtest::small(6));
    std::string fmt = "%(" + long_name + ")d";
    EXPECT_EQ(text_of(modulo(oxtest::str(fmt.c_str()), dict)), "6");

    // A bytes format whose key is not UTF-8 names no str key.
    ox_obj_t exc = oxtest::catch_raise([&] { modulo(oxtest::bytes("%(\xff)s"), dict); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "KeyError: b'\\xff'");
}

// ---- str.format -------------------------------------------------------------------

struct FormatCase {
    const char *fmt;
    const char *args;      // positional arguments as a tuple literal
    const char *kwargs;    // keyword arguments as a dict literal, or NULL
    const char *expected;  // the text, or the exception as "Type: message"
};

// CPython gives the same text for every row.
const FormatCase kFormatCases[] = {
    {"{} {}", "(1, 2)", nullptr, "1 2"},
    {"{1}{0}{1}", "('a', 'b')", nullptr, "bab"},
    {"{x}-{y}", "()", "{'x': 1, 'y': 'z'}", "1-z"},
    {"{0}{x}", "(1,)", "{'x': 2}", "12"},
    {"{{}}{{{}}}", "(5,)", nullptr, "{}{5}"},
    {"a}}b{{c", "()", nullptr, "a}b{c"},
    {"{}|{!r}|{!s}", "('q', 'q', 'q')", nullptr, "q|'q'|q"},
    {"{}|{:}|{:d}", "(True, True, True)", nullptr, "True|True|1"},
    {"{!r:>6}|{!s:5}|", "('a', 3)", nullptr, "   'a'|3    |"},
    {"{}", "(b'a',)", nullptr, "b'a'"},
    {"{}|{}", "(None, (1, 'a'))", nullptr, "None|(1, 'a')"},
    // alignment, fill, width
    {"{:>5}|{:<5}|{:^5}|{:^6}|", "('ab', 'ab', 'ab', 'ab')", nullptr, "   ab|ab   | ab  |  ab  |"},
    {"{:*>5}|{:-<4}|{:.^7}|", "('ab', 'ab', 'ab')", nullptr, "***ab|ab--|..ab...|"},
    {"{:5}|{:5}|", "('ab', 42)", nullptr, "ab   |   42|"},
    {"{:05}|{:05}|{:<05}|{:x<05}", "(-3, 'ab', -3, 3)", nullptr, "-0003|ab000|-3000|3xxxx"},
    {"{:=+6}|{:^7}|{:=6}", "(3, -3, -3)", nullptr, "+    3|  -3   |-    3"},
    // integers
    {"{:d}|{:n}|{:+d}|{: d}|{:-d}", "(5, 5, 5, 5, 5)", nullptr, "5|5|+5| 5|5"},
    {"{:x}|{:X}|{:#x}|{:#X}|{:b}|{:#b}|{:o}|{:#o}", "(255, 255, 255, 255, 5, 5, 8, 8)", nullptr,
     "ff|FF|0xff|0XFF|101|0b101|10|0o10"},
    {"{:#010x}|{:#10x}|{:<#6x}|", "(255, 255, 255)", nullptr, "0x000000ff|      0xff|0xff  |"},
    {"{:c}|{:3c}|{:<3c}|", "(65, 66, 67)", nullptr, "A|  B|C  |"},
    {"{:c}|{:c}", "(233, 0x10ffff)", nullptr, "\u00e9|\U0010ffff"},
    {"{:d}|{:x}", "(1180591620717411303424, -0xdeadbeefcafe)", nullptr, "1180591620717411303424|-deadbeefcafe"},
    {"{:d}|{:b}|{:x}", "(False, True, True)", nullptr, "0|1|1"},
    // grouping
    {"{:,}|{:,}|{:_}", "(1234567, -1234567, 1234567)", nullptr, "1,234,567|-1,234,567|1_234_567"},
    {"{:_x}|{:_b}|{:#_x}|{:_o}", "(0xdeadbeef, 255, 65535, 4095)", nullptr, "dead_beef|1111_1111|0xffff|7777"},
    {"{:,}", "(1180591620717411303424,)", nullptr, "1,180,591,620,717,411,303,424"},
    {"{:08,}|{:010_b}|{:,}", "(1234, 5, 999)", nullptr, "0,001,234|0_0000_0101|999"},
    // floats
    {"{:%}|{:.1%}|{:.0%}", "(0.5, 0.25, 1.0)", nullptr, "50.000000%|25.0%|100%"},
    {"{:f}|{:.2f}|{:+.2f}|{:e}|{:E}", "(1.5, 3.14159, 3.14159, 1234.5, 1.5)", nullptr,
     "1.500000|3.14|+3.14|1.234500e+03|1.500000E+00"},
    {"{:g}|{:G}|{:.3g}|{:n}", "(0.0001, 1e-10, 1234567, 2.5)", nullptr, "0.0001|1E-10|1.23e+06|2.5"},
    {"{:10.3f}|{:<10.3f}|{:^9.1f}|{:010.2f}", "(3.14159, 3.14159, -1.5, -2.5)", nullptr,
     "     3.142|3.142     |  -1.5   |-000002.50"},
    {"{:=+8.1f}|{:f}|{:F}", "(2.5, inf, inf)", nullptr, "+    2.5|inf|INF"},
    {"{:f}|{:.1e}|{:%}", "(3, 12345, 1)", nullptr, "3.000000|1.2e+04|100.000000%"},
    // text
    {"{:s}|{:.2}|{:.2s}|{:>4.1}|", "('ab', 'abc', 'abc', 'xyz')", nullptr, "ab|ab|ab|   x|"},
    {"{:.2}|{:>4.2}|{:^5}|", "('\\u00e9\\u00e8\\u00e0', '\\u00e9\\u00e8\\u00e0', '\\u00e9')", nullptr,
     "\u00e9\u00e8|\u00e9\u00e8| \u00e9  |"},
    {"{:.1}", "('\\U0010ffffa',)", nullptr, "\U0010ffff"},
    // nested specs take values from the arguments, in order
    {"{:{}}|", "('a', 5)", nullptr, "a    |"},
    {"{:{}{}}|", "(3, '>', 4)", nullptr, "   3|"},
    {"{0:{1}}|{0:>{2}}|", "('a', 3, 4)", nullptr, "a  |   a|"},
    {"{:{w}.{p}f}", "(3.14159,)", "{'w': 8, 'p': 2}", "    3.14"},
};

TEST_F(VmTest, StrFormatTable) {
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(std::string("'") + c.fmt + "'.format" + c.args + (c.kwargs ? c.kwargs : ""));
        expect_result([&] { return format(oxtest::str(c.fmt), c.args, c.kwargs); }, &ox_type_str, c.expected);
    }
}

const FormatCase kFormatErrors[] = {
    {"}", "()", nullptr, "ValueError: unmatched '}' in format"},
    {"a}b", "()", nullptr, "ValueError: unmatched '}' in format"},
    {"{", "()", nullptr, "ValueError: unmatched '{' in format"},
    {"ab{", "()", nullptr, "ValueError: unmatched '{' in format"},
    {"{0", "(1,)", nullptr, "ValueError: unmatched '{' in format"},
    {"{:{}", "(1, 2)", nullptr, "ValueError: unmatched '{' in format"},
    {"{!r", "(1,)", nullptr, "ValueError: unmatched '{' in format"},
    {"{!}", "(1,)", nullptr, "ValueError: bad conversion specifier"},
    {"{!x}", "(1,)", nullptr, "ValueError: bad conversion specifier"},
    {"{!", "(1,)", nullptr, "ValueError: bad conversion specifier"},
    {"{!rx}", "(1,)", nullptr, "ValueError: expected ':' after format specifier"},
    {"{0}{}", "(1, 2)", nullptr,
     "ValueError: can't switch from manual field specification to automatic field numbering"},
    {"{}{0}", "(1, 2)", nullptr,
     "ValueError: can't switch from automatic field numbering to manual field specification"},
    {"{0:{}}", "(1, 2)", nullptr,
     "ValueError: can't switch from manual field specification to automatic field numbering"},
    {"{} {}", "(1,)", nullptr, "IndexError: tuple index out of range"},
    {"{1}", "(1,)", nullptr, "IndexError: tuple index out of range"},
    {"{99999999999999999999}", "(1,)", nullptr, "IndexError: tuple index out of range"},
    {"{a}", "()", "{'b': 1}", "KeyError: a"},
    {"{a}", "()", nullptr, "KeyError: a"},
    {"{0x}", "(1,)", nullptr, "KeyError: 0x"},
    {"{a.b}", "()", "{'a': 1}", "NotImplementedError: attributes not supported"},
    {"{0[0]}", "((1,),)", nullptr, "NotImplementedError: attributes not supported"},
    {"{:+s}", "('a',)", nullptr, "ValueError: sign not allowed in string format specifier"},
    {"{: c}", "(65,)", nullptr, "ValueError: sign not allowed with integer format specifier 'c'"},
    {"{:=5}", "('a',)", nullptr, "ValueError: '=' alignment not allowed in string format specifier"},
    {"{!r:=5}", "(1,)", nullptr, "ValueError: '=' alignment not allowed in string format specifier"},
    {"{:d}", "('a',)", nullptr, "ValueError: unknown format code 'd' for object of type 'str'"},
    {"{!r:x}", "(1,)", nullptr, "ValueError: unknown format code 'x' for object of type 'str'"},
    {"{:s}", "(1,)", nullptr, "ValueError: unknown format code 's' for object of type 'int'"},
    {"{:s}", "(True,)", nullptr, "ValueError: unknown format code 's' for object of type 'bool'"},
    {"{:d}", "(1.5,)", nullptr, "ValueError: unknown format code 'd' for object of type 'float'"},
    {"{:c}", "(1.5,)", nullptr, "ValueError: unknown format code 'c' for object of type 'float'"},
    {"{:5q}", "(1,)", nullptr, "ValueError: invalid format specifier"},
    {"{:5.}", "(1,)", nullptr, "ValueError: invalid format specifier"},
    {"{:dd}", "(1,)", nullptr, "ValueError: invalid format specifier"},
    {"{:,,}", "(1,)", nullptr, "ValueError: invalid format specifier"},
    {"{:5}", "(b'a',)", nullptr, "TypeError: can't convert 'bytes' object to str implicitly"},
    {"{:5}", "(None,)", nullptr, "TypeError: can't convert 'NoneType' object to str implicitly"},
    {"{:c}", "(0x110000,)", nullptr, "OverflowError: char not in range(0x110000)"},
    {"{:c}", "(-1,)", nullptr, "OverflowError: char not in range(0x110000)"},
    {"{:c}", "(1180591620717411303424,)", nullptr, "OverflowError: char not in range(0x110000)"},
    {"{:99999999999}", "(1,)", nullptr, "ValueError: width too big"},
    {"{:.99999999999}", "(1.5,)", nullptr, "ValueError: precision too big"},
};

TEST_F(VmTest, StrFormatErrors) {
    for (const FormatCase &c : kFormatErrors) {
        SCOPED_TRACE(std::string("'") + c.fmt + "'.format" + c.args + (c.kwargs ? c.kwargs : ""));
        EXPECT_RAISES(format(oxtest::str(c.fmt), c.args, c.kwargs), c.expected);
    }
}

// Where these rules part from CPython on purpose.
TEST_F(VmTest, FormatRulesOfThisSystem) {
    // A float without a type is 'g' style: no ".0" is added.
    EXPECT_EQ(text_of(format(oxtest::str("{:5}|{:5}"), "(1.0, 1.5)", nullptr)), "    1|  1.5");
    // Float digits are not grouped; zero padding stays plain zeros.
    EXPECT_EQ(text_of(format(oxtest::str("{:010,.1f}|{:,}"), "(1234.5, 2.5)", nullptr)), "00001234.5|2.5");
    // %c in a bytes format writes the code point in UTF-8.
    EXPECT_EQ(text_of(modulo(oxtest::bytes("%c"), lit("(233,)"))), "\xc3\xa9");
    // Text fields take no digit grouping into their padding.
    EXPECT_EQ(text_of(format(oxtest::str("{:0>5,}"), "('ab',)", nullptr)), "000ab");
    // The index of an unsupported character is its byte offset.
    EXPECT_RAISES(modulo(oxtest::str("\u00e9%y"), lit("(1,)")),
                  "ValueError: unsupported format character 'y' (0x79) at index 3");
    // A fill is one byte: a multi-byte character cannot be one.
    EXPECT_RAISES(format(oxtest::str("{:\u00e9<5}"), "('a',)", nullptr), "ValueError: invalid format specifier");
}

TEST_F(VmTest, StrFormatResultType) {
    // bytes.format gives bytes; widths there count bytes.
    ox_obj_t r = format(oxtest::bytes("{}|{:>4}|{:x}|{:.1}"), "(1, b'ab', 255, b'\\xc3\\xa9')", nullptr);
    EXPECT_TRUE(ox_obj_is_exact_type(r, &ox_type_bytes));
    EXPECT_EQ(text_of(r), "1|  ab|ff|\xc3");
    // A str argument is text there as well.
    EXPECT_EQ(text_of(format(oxtest::bytes("{:3}|"), "('a',)", nullptr)), "a  |");
}

TEST_F(VmTest, StrFormatKeywordKeysAreInterned) {
    const char *name = "zq_format_key_unseen";
    ASSERT_EQ(qstr_find_strn(name, strlen(name)), OX_QSTR_NULL);
    EXPECT_RAISES(format(oxtest::str("{zq_format_key_unseen}"), "()", "{}"), "KeyError: zq_format_key_unseen");
    EXPECT_NE(qstr_find_strn(name, strlen(name)), OX_QSTR_NULL);
    // A name too long to intern is looked up as it stands.
    std::string long_name(300, 'k');
    std::string fmt = "{" + long_name + "}";
    EXPECT_RAISES(format(ox_obj_new_str(fmt.data(), fmt.size()), "()", "{}"), "KeyError: " + long_name);
}

TEST_F(VmTest, StrFormatThroughTheMethod) {
    ox_obj_t r = oxtest::call_method(oxtest::str("{}-{k}"), "format", {oxtest::small(1)}, {{"k", oxtest::str("v")}});
    EXPECT_EQ(text_of(r), "1-v");
}

// ---- Results follow the interning rule --------------------------------------------

TEST_F(VmTest, FormattedResultsAreInternedWhenTheTextIs) {
    // "str" is an interned text: a result spelling it is that qstr.
    ox_obj_t interned = OX_OBJ_NEW_QSTR(qstr_from_str("str"));
    EXPECT_EQ(modulo(oxtest::str("%s"), interned), interned);
    EXPECT_EQ(modulo(oxtest::str("s%sr"), oxtest::str("t")), interned);
    EXPECT_EQ(format(oxtest::str("{}tr"), "('s',)", nullptr), interned);
    // Scratch buffers are released at once: an interned result leaves
    // the heap as it was, fields with widths and conversions included.
    ox_obj_t args = lit("('str', 'tr', 5)");
    ox_obj_t fmt_mod = oxtest::str("%-3s|%.2s|%d");
    ox_obj_t fmt_new = oxtest::str("{:>3}|{!s:.2}|{:{}}");
    ox_obj_t fargs[] = {fmt_new, oxtest::str("str"), oxtest::small(5), oxtest::str("tr"), oxtest::small(0)};
    (void)qstr_from_str("str|tr|5");
    (void)qstr_from_str("str|5|tr");
    gc_collect();
    size_t before = oxtest::heap_used();
    EXPECT_TRUE(ox_obj_is_qstr(modulo(fmt_mod, args)));
    EXPECT_EQ(oxtest::heap_used(), before);
    ox_obj_t r = ox_obj_str_format(5, fargs, nullptr);
    EXPECT_TRUE(ox_obj_is_qstr(r));
    EXPECT_EQ(text_of(r), "str|5|tr");
    EXPECT_EQ(oxtest::heap_used(), before);
    // A new text makes a heap string that is not interned.
    ox_obj_t fresh = modulo(oxtest::str("%s-unseen-%d"), lit("('zq', 77)"));
    EXPECT_FALSE(ox_obj_is_qstr(fresh));
    EXPECT_TRUE(ox_obj_is_exact_type(fresh, &ox_type_str));
    EXPECT_EQ(qstr_find_strn("zq-unseen-77", 12), OX_QSTR_NULL);
}

// ---- Arguments that print themselves ------------------------------------------------

// A type derived from str whose objects do not have the string record (as
// a user class keeps its string apart), and whose printing collects the
// heap first, as a __str__ method may.
void collecting_print(const ox_print_t *print, ox_obj_t, ox_print_kind_t kind) {
    gc_collect();
    ox_print_str(print, kind == PRINT_REPR ? "<Sub>" : "sub");
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(str_sub_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, print, collecting_print, parent, &ox_type_str);

namespace {

ox_obj_t new_str_sub() { return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &str_sub_type)); }

TEST_F(VmTest, DerivedStrObjectsArePrintedThroughTheirType) {
    // The text comes from the print slot, never from a string record the
    // object does not have; the collections leave the format, the other
    // arguments and the text written so far intact.
    ox_obj_t sub = new_str_sub();
    ox_obj_t tail = ox_obj_new_str("-tail-zq", 8);
    ox_obj_t items[] = {sub, sub, sub, sub, tail};
    ox_obj_t args = ox_obj_new_tuple(OX_ARRAY_SIZE(items), items);
    std::string fmt_text = std::string(40, '.') + "%s|%5s|%-4.2s|%r%s";
    expect_result([&] { return modulo(ox_obj_new_str(fmt_text.data(), fmt_text.size()), args); }, &ox_type_str,
                  (std::string(40, '.') + "sub|  sub|su  |<Sub>-tail-zq").c_str());

    ox_obj_t fargs[] = {oxtest::str("{}|{!r:>6}|{!s:.2}|{}"), sub, sub, sub, tail};
    expect_result([&] { return ox_obj_str_format(OX_ARRAY_SIZE(fargs), fargs, nullptr); }, &ox_type_str,
                  "sub| <Sub>|su|-tail-zq");
    // A field with a width but no conversion wants a str.
    ox_obj_t spec_args[] = {oxtest::str("{:5}"), sub};
    EXPECT_RAISES(ox_obj_str_format(2, spec_args, nullptr), "TypeError: can't convert 'object' object to bytes implicitly");
    EXPECT_RAISES(modulo(oxtest::str("%c"), sub), "TypeError: %c needs int or char");
}

// ---- Guards ---------------------------------------------------------------------

TEST_F(VmTest, HugeWidthsFailWithMemoryErrorAtOnce) {
    // The field is reserved before it is written: the heap of the test VM
    // cannot hold it, so the formatting stops before writing any padding.
    ox_obj_t exc = oxtest::catch_raise([] { modulo(oxtest::str("%*d"), lit("(1000000000, 1)")); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError));
    exc = oxtest::catch_raise([] { format(oxtest::str("{:1000000000}"), "('a',)", nullptr); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError));
    exc = oxtest::catch_raise([] { modulo(oxtest::str("%.1000000000d"), lit("(1,)")); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError));
    // The VM is still fine afterwards.
    EXPECT_EQ(text_of(modulo(oxtest::str("%3d"), lit("(1,)"))), "  1");
    exc = oxtest::catch_raise([] { modulo(oxtest::str("%*d|"), lit("(-1000000000, 1)")); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError));
}

// A heap large enough that deep nesting meets the stack limit before the
// heap runs out.
class BigHeapTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(4 * 1024 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

TEST_F(BigHeapTest, DeeplyNestedSpecsHitTheStackCheck) {
    std::string fmt;
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        fmt += "{a:";
    }
    fmt += std::string(depth, '}');
    ox_obj_t f = ox_obj_new_str(fmt.data(), fmt.size());
    EXPECT_RAISES(format(f, "()", "{'a': ''}"), "RuntimeError: maximum recursion depth exceeded");
    // Modest nesting works, each level taking the next argument (CPython
    // stops at two levels; these rules have no such limit).
    EXPECT_EQ(text_of(format(oxtest::str("{:{:{}}}|"), "('a', 3, '')", nullptr)), "a  |");
}

}  // namespace
