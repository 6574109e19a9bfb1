// The settings reader over files in memory: generated files against
// CPython's tomllib (genhdr/settings_cases.inc), and the reader's own rules
// where TOML has nothing to say (fixed buffers, 32-bit integers, the typed
// readers, escapes that give no character).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "genhdr/settings_cases.inc"
#include "py/obj.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/vstr.h"
#include "supervisor/shared/settings.h"
#include "support/vm.h"

namespace {

struct MemorySource {
    std::string text;
    size_t pos = 0;
    settings_source_t source;
    explicit MemorySource(std::string t) : text(std::move(t)), source{this, next} {}
    static int next(void *data) {
        auto *m = static_cast<MemorySource *>(data);
        return m->pos < m->text.size() ? static_cast<unsigned char>(m->text[m->pos++]) : -1;
    }
};

struct Found {
    settings_err_t err;
    std::string value;
    bool quoted;
};

// The look-up into a growable buffer.
Found scan(const std::string &file, const char *key) {
    MemorySource m(file);
    vstr_t vstr;
    vstr_init(&vstr, 4);
    settings_value_t out = {&vstr, nullptr, 0, 0};
    Found f;
    f.err = settings_scan(&m.source, key, &out, &f.quoted);
    f.value.assign(vstr.buf, vstr.len);
    EXPECT_EQ(out.len, vstr.len);
    vstr_clear(&vstr);
    return f;
}

// The look-up into a fixed buffer of size bytes, terminated as the typed
// look-ups do.
settings_err_t scan_fixed(const std::string &file, const char *key, char *buf, size_t size, bool *quoted) {
    MemorySource m(file);
    settings_value_t out = {nullptr, buf, size, 0};
    settings_err_t err = settings_scan(&m.source, key, &out, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (out.len >= size) {
        return SETTINGS_ERR_LENGTH;
    }
    buf[out.len] = '\0';
    return SETTINGS_OK;
}

class Settings : public oxtest::VmTest {};

// The VM's decimal parser works in single precision and can be a few units
// in the last place off for long significands (as float() is).
bool close_enough(float got, float want) { return std::fabs(got - want) <= std::fabs(want) * 1e-6f; }

TEST_F(Settings, AgreesWithTomllib) {
    for (const settings_case_t &c : settings_cases) {
        SCOPED_TRACE(std::string("file ") + c.file + " key " + c.key);
        Found f = scan(c.file, c.key);
        ox_obj_t obj = OX_OBJ_NULL;
        settings_err_t err = f.err;
        if (err == SETTINGS_OK) {
            err = settings_value_to_obj(f.value.data(), f.value.size(), f.quoted, &obj);
        }
        switch (c.kind) {
            case KIND_NOT_FOUND:
                EXPECT_EQ(err, SETTINGS_ERR_NOT_FOUND);
                break;
            case KIND_BAD:
                EXPECT_EQ(err, SETTINGS_ERR_BAD_VALUE);
                break;
            case KIND_UNICODE:
                EXPECT_EQ(err, SETTINGS_ERR_UNICODE);
                break;
            case KIND_STR:
                ASSERT_EQ(err, SETTINGS_OK);
                ASSERT_TRUE(ox_obj_is_str(obj));
                EXPECT_EQ(oxtest::print_to_string(obj), c.value);
                break;
            case KIND_INT:
            case KIND_BOOL:
                ASSERT_EQ(err, SETTINGS_OK);
                EXPECT_EQ(oxtest::print_to_string(obj), c.kind == KIND_BOOL ? (c.value[0] == 't' ? "True" : "False")
                                                                            : c.value);
                break;
            case KIND_FLOAT: {
                ASSERT_EQ(err, SETTINGS_OK);
                ASSERT_TRUE(ox_obj_is_float(obj));
                float got = ox_obj_float_get(obj);
                std::string want = c.value;
                if (want == "nan") {
                    EXPECT_TRUE(std::isnan(got));
                } else if (want == "inf" || want == "-inf") {
                    EXPECT_EQ(got, want == "inf" ? INFINITY : -INFINITY);
                } else {
                    EXPECT_TRUE(close_enough(got, std::stof(want))) << got << " for " << want;
                }
                break;
            }
        }
    }
}

TEST_F(Settings, LinesKeysAndComments) {
    // The first matching line wins; a longer key and a commented key do not match.
    EXPECT_EQ(scan("# key = 1\nkeys = 2\nkey = 3\nkey = 4\n", "key").value, "3");
    // After a table header nothing is found, also a key stated again.
    EXPECT_EQ(scan("[t]\nkey = 1\n", "key").err, SETTINGS_ERR_NOT_FOUND);
    // A bare value loses the blanks before its comment, a quoted one keeps its own.
    EXPECT_EQ(scan("key = abc  \t# note\n", "key").value, "abc");
    EXPECT_EQ(scan("key = \"  a \"  # note\n", "key").value, "  a ");
    // A NUL byte ends the file.
    EXPECT_EQ(scan(std::string("x = 1\n\0key = 2\n", 15), "key").err, SETTINGS_ERR_NOT_FOUND);
    // No value, or text after the closing quote.
    EXPECT_EQ(scan("key =\n", "key").err, SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(scan("key = \"a\" b\n", "key").err, SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(scan("key = \"a\nb\"\n", "key").err, SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(scan("", "key").err, SETTINGS_ERR_NOT_FOUND);
}

TEST_F(Settings, Escapes) {
    EXPECT_EQ(scan("k = \"\\U0001F40D\"", "k").value, "\xf0\x9f\x90\x8d");
    EXPECT_EQ(scan("k = \"\\u00e9\\t\\v\\\"\\\\\"", "k").value, "\xc3\xa9\t\v\"\\");
    // Any other escaped character stands for itself.
    EXPECT_EQ(scan("k = \"\\q\"", "k").value, "q");
    // Code points that UTF-8 cannot hold are refused, not stored.
    EXPECT_EQ(scan("k = \"\\U00110000\"", "k").err, SETTINGS_ERR_UNICODE);
    EXPECT_EQ(scan("k = \"\\ud83d\"", "k").err, SETTINGS_ERR_UNICODE);
    EXPECT_EQ(scan("k = \"\\u12g4\"", "k").err, SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(scan("k = \"\\u12\"", "k").err, SETTINGS_ERR_BAD_VALUE);
}

TEST_F(Settings, FixedBuffersCountWhatDoesNotFit) {
    char buf[16];
    bool quoted;
    EXPECT_EQ(scan_fixed("k = 123456789012345\n", "k", buf, sizeof(buf), &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "123456789012345");
    EXPECT_EQ(scan_fixed("k = 1234567890123456\n", "k", buf, sizeof(buf), &quoted), SETTINGS_ERR_LENGTH);
    // Trailing blanks beyond the buffer do not count.
    EXPECT_EQ(scan_fixed("k = 12" + std::string(40, ' ') + "# c\n", "k", buf, sizeof(buf), &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(scan_fixed("k = \"" + std::string(20, 'x') + "\"\n", "k", buf, sizeof(buf), &quoted),
              SETTINGS_ERR_LENGTH);
}

TEST_F(Settings, Integers) {
    struct {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0x8_000", true, 32768},  {"0", true, 0},   {"-0", true, 0},
        {"+0x10", true, 16},       {"0B101", true, 5}, {"0o17", true, 15},
        {"0xFfFf", true, 65535},   {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},     {"-0x80000000", true, INT32_MIN},
        {"012", false, 0},         {"2147483648", false, 0}, {"0x80000000", false, 0},
        {"4294967296", false, 0},  {"99999999999", false, 0}, {"1__0", false, 0},
        {"_1", false, 0},          {"1_", false, 0}, {"0x", false, 0},
        {"0x_1", false, 0},        {"1.0", false, 0}, {"1 2", false, 0},
        {"0b2", false, 0},         {"", false, 0},   {"-", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t v = -7;
        settings_err_t err = settings_parse_int(c.text, strlen(c.text), false, &v);
        EXPECT_EQ(err, c.ok ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    int32_t v;
    EXPECT_EQ(settings_parse_int("5", 1, true, &v), SETTINGS_ERR_BAD_VALUE) << "a quoted value is no integer";
    // An integer too large for 32 bits is a bad value as an object too, never a float.
    ox_obj_t obj;
    EXPECT_EQ(settings_value_to_obj("4294967296", 10, false, &obj), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_value_to_obj("1e3", 3, false, &obj), SETTINGS_OK);
    EXPECT_TRUE(ox_obj_is_float(obj));
}

TEST_F(Settings, FloatsAndBooleans) {
    float f;
    EXPECT_EQ(settings_parse_float("1.5", 3, false, &f), SETTINGS_OK);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(settings_parse_float("-inf", 4, false, &f), SETTINGS_OK);
    EXPECT_EQ(f, -INFINITY);
    EXPECT_EQ(settings_parse_float("nan", 3, false, &f), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(f));
    for (const char *bad : {"01.5", "-01", "1.5x", "inf5", "Inf", "1.5 2", "", "+", "+-1", "\"1\""}) {
        EXPECT_EQ(settings_parse_float(bad, strlen(bad), false, &f), SETTINGS_ERR_BAD_VALUE) << bad;
    }
    EXPECT_EQ(settings_parse_float("1.5", 3, true, &f), SETTINGS_ERR_BAD_VALUE);
    bool b;
    EXPECT_EQ(settings_parse_bool("true", 4, false, &b), SETTINGS_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(settings_parse_bool("false", 5, false, &b), SETTINGS_OK);
    EXPECT_FALSE(b);
    EXPECT_EQ(settings_parse_bool("True", 4, false, &b), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_parse_bool("true", 4, true, &b), SETTINGS_ERR_BAD_VALUE);
    // A quoted value that is not UTF-8 is no str.
    ox_obj_t obj;
    EXPECT_EQ(settings_value_to_obj("\xff", 1, true, &obj), SETTINGS_ERR_BAD_VALUE);
}

}  // namespace
