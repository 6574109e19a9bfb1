// vstr_t: growth and its size checks, fixed buffers, insertion and cutting,
// termination, UTF-8 output and the vstr printer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/sim/sim.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

// Builds from buf and len, so it needs no terminator and keeps embedded zero bytes, which the
// U+0000 case of the UTF-8 test relies on.
std::string contents(const vstr_t &v) { return std::string(v.buf, v.len); }

// The number is SIZE_MAX for a 32-bit size_t. A request whose size would wrap reports this value,
// not the small wrapped result.
const char *const kSizeMaxMessage = "MemoryError: memory allocation failed, allocating 4294967295 bytes";

}  // namespace

TEST_F(VmTest, InitAllocatesAtLeastOneByte) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);
    vstr_add_byte(&v, 'a');  // fits without growing
    EXPECT_EQ(v.alloc, 1u);
    vstr_clear(&v);

    // The capacity is one more than the length asked for, 5 + 1 = 6, while len is already 5 before
    // any byte is written.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.alloc, 6u);
    EXPECT_EQ(v.len, 5u);
    vstr_clear(&v);
}

// New capacity: ((len + size + 16) with the low three bits cleared) + 8.
TEST_F(VmTest, GrowthRounding) {
    // Worked rows: 100 + 100 + 16 = 216 is already a multiple of 8, giving 224; 1 + 15 + 16 = 32
    // gives 40. The extras 7 and 8 both end at 32, because 24 and 25 round down alike.
    const struct {
        size_t alloc, len, extra, new_alloc;
    } cases[] = {
        {10, 10, 1, 32},  // (27 & ~7) + 8
        {10, 0, 10, 10},  // fits: nothing happens
        {1, 0, 2, 24},
        {1, 1, 7, 32},
        {1, 1, 8, 32},
        {1, 1, 15, 40},
        {100, 100, 100, 224},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << " + " << c.extra);
        vstr_t v;
        vstr_init(&v, c.alloc);
        // Every row has len within alloc, so this step cannot grow the buffer and any change of
        // capacity comes from vstr_ensure_extra. The bytes stay unset; only the counts are
        // compared.
        vstr_add_len(&v, c.len);
        vstr_ensure_extra(&v, c.extra);
        EXPECT_EQ(v.alloc, c.new_alloc);
        EXPECT_EQ(v.len, c.len);
        vstr_clear(&v);
    }
}

TEST_F(VmTest, GrowingKeepsContents) {
    vstr_t v;
    vstr_init(&v, 4);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        char c = static_cast<char>('a' + i % 26);
        vstr_add_byte(&v, static_cast<byte>(c));
        expected += c;
    }
    vstr_add_str(&v, "-tail");
    vstr_add_strn(&v, "xyz", 2);
    EXPECT_EQ(contents(v), expected + "-tailxy");
    vstr_clear(&v);
}

TEST_F(VmTest, ExtendGrowsByExactlyTheSize) {
    vstr_t v;
    vstr_init(&v, 10);
    vstr_add_strn(&v, "abc", 3);
    // With 3 of 10 bytes used, the returned pointer is at offset 10, not 3. Bytes 3 to 9 stay
    // spare, and len does not cover the new space.
    char *p = vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, 15u);
    EXPECT_EQ(p, v.buf + 10);  // the new space follows the old capacity
    EXPECT_EQ(v.len, 3u);
    EXPECT_EQ(contents(v), "abc");
    vstr_clear(&v);
}

// Requests whose size arithmetic would wrap raise MemoryError and leave the
// buffer as it was.
TEST_F(VmTest, SizeArithmeticNearSizeMaxRaises) {
    // Ten bytes used of 16 make the wrapped sums dangerous: 10 + (SIZE_MAX - 5) wraps to 4, which
    // would seem to fit. In the third request the sum with 16 is exactly SIZE_MAX, rounds down to
    // SIZE_MAX - 7, and the final + 8 gives 0.
    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "0123456789");
    EXPECT_RAISES(vstr_ensure_extra(&v, SIZE_MAX - 5), kSizeMaxMessage);   // len + size wraps
    EXPECT_RAISES(vstr_ensure_extra(&v, SIZE_MAX - 20), kSizeMaxMessage);  // + 16 wraps
    EXPECT_RAISES(vstr_ensure_extra(&v, SIZE_MAX - 26), kSizeMaxMessage);  // + 8 after rounding wraps
    EXPECT_RAISES(vstr_add_len(&v, SIZE_MAX), kSizeMaxMessage);
    EXPECT_RAISES(vstr_extend(&v, SIZE_MAX - 8), kSizeMaxMessage);          // alloc + size wraps
    EXPECT_RAISES(vstr_ins_blank_bytes(&v, 3, SIZE_MAX - 2), kSizeMaxMessage);
    // The source holds a single character, so the size has to be refused before any byte is
    // copied.
    EXPECT_RAISES(vstr_add_strn(&v, "x", SIZE_MAX), kSizeMaxMessage);
    EXPECT_EQ(contents(v), "0123456789");
    EXPECT_EQ(v.alloc, 16u);

    vstr_t w;
    EXPECT_RAISES(vstr_init_len(&w, SIZE_MAX), kSizeMaxMessage);  // len + 1 would wrap
    vstr_clear(&v);
}

TEST_F(VmTest, RequestBeyondTheHeapRaises) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "keep");
    // Does not wrap, but no heap holds it: 0x40000000 + 4 + 16, rounded, + 8.
    EXPECT_RAISES(vstr_ensure_extra(&v, 0x40000000), "MemoryError: memory allocation failed, allocating 1073741848 bytes");
    EXPECT_EQ(contents(v), "keep");
    vstr_clear(&v);
}

TEST_F(VmTest, FixedBufferOverflowRaisesAndKeepsContents) {
    VSTR_FIXED(v, 8);
    vstr_add_str(&v, "abcdef");
    // 6 + 3 exceeds 8, and the append is all or nothing: not even the two bytes that would fit are
    // stored.
    EXPECT_RAISES(vstr_add_str(&v, "xyz"), "RuntimeError: ");
    EXPECT_EQ(contents(v), "abcdef");
    EXPECT_EQ(v.alloc, 8u);
    EXPECT_EQ(v.buf, v_buf);
    vstr_add_strn(&v, "gh", 2);  // exactly full
    EXPECT_EQ(contents(v), "abcdefgh");
    EXPECT_RAISES(vstr_add_byte(&v, 'i'), "RuntimeError: ");
    EXPECT_RAISES(vstr_extend(&v, 1), "RuntimeError: ");
    // The terminator needs a ninth byte, so a full fixed buffer cannot be terminated even though
    // its text fits.
    EXPECT_RAISES(vstr_null_terminated_str(&v), "RuntimeError: ");
    EXPECT_RAISES(vstr_ins_byte(&v, 0, 'z'), "RuntimeError: ");
    EXPECT_EQ(contents(v), "abcdefgh");
    vstr_clear(&v);  // leaves the caller's array alone
    EXPECT_EQ(v_buf[0], 'a');
}

TEST_F(VmTest, NullTermination) {
    vstr_t v;
    vstr_init(&v, 3);
    vstr_add_str(&v, "abc");  // full
    // Growth here goes through the exact path: the rounding rule would have given 24 instead of 4.
    char *s = vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 4u);  // extended by exactly one
    EXPECT_EQ(v.len, 3u);    // the terminator is not counted
    EXPECT_STREQ(s, "abc");
    // Cutting one byte leaves room inside the capacity of 4, so the second call terminates in
    // place.
    vstr_cut_tail_bytes(&v, 1);
    s = vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 4u);
    EXPECT_STREQ(s, "ab");
    vstr_clear(&v);

    VSTR_FIXED(f, 4);
    vstr_add_str(&f, "xy");
    EXPECT_STREQ(vstr_null_terminated_str(&f), "xy");
}

TEST_F(VmTest, CutRules) {
    // Each row starts from "abcdefgh". In the SIZE_MAX row 3 + n wraps to 2, which lies before
    // pos, so comparing the plain sum with len would choose the wrong branch.
    const struct {
        size_t pos, n;
        const char *expected;
    } cut_out[] = {
        {2, 3, "ab" "fgh"},
        {0, 2, "cdefgh"},
        {8, 1, "abcdefgh"},        // pos at the end: nothing
        {20, 1, "abcdefgh"},       // pos beyond: nothing
        {5, 3, "abcde"},           // up to the end: truncated at pos
        {5, 100, "abcde"},
        {3, SIZE_MAX, "abc"},      // pos + n would wrap: still truncated at pos
        {0, 0, "abcdefgh"},
    };
    for (const auto &c : cut_out) {
        SCOPED_TRACE(testing::Message() << "cut out " << c.pos << ", " << c.n);
        vstr_t v;
        vstr_init(&v, 8);
        vstr_add_str(&v, "abcdefgh");
        vstr_cut_out_bytes(&v, c.pos, c.n);
        EXPECT_EQ(contents(v), c.expected);
        vstr_clear(&v);
    }

    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abcdefgh");
    vstr_cut_tail_bytes(&v, 3);
    EXPECT_EQ(contents(v), "abcde");
    vstr_cut_head_bytes(&v, 2);
    EXPECT_EQ(contents(v), "cde");
    vstr_cut_tail_bytes(&v, 10);  // clamps at 0
    EXPECT_EQ(v.len, 0u);
    vstr_clear(&v);
}

TEST_F(VmTest, InsertRules) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    // Inserting 3 bytes into a full buffer of 4 forces growth, so the gap must be addressed
    // through the returned pointer or the current v.buf, not one saved earlier.
    char *gap = vstr_ins_blank_bytes(&v, 2, 3);
    EXPECT_EQ(gap, v.buf + 2);
    memcpy(gap, "123", 3);
    EXPECT_EQ(contents(v), "ab123cd");
    gap = vstr_ins_blank_bytes(&v, 100, 2);  // clamped to the end
    EXPECT_EQ(gap, v.buf + 7);
    memcpy(gap, "!!", 2);
    EXPECT_EQ(contents(v), "ab123cd!!");
    EXPECT_EQ(vstr_ins_blank_bytes(&v, 1, 0), v.buf + 1);  // empty gap
    EXPECT_EQ(v.len, 9u);
    vstr_ins_byte(&v, 0, '<');
    vstr_ins_char(&v, v.len, '>');
    EXPECT_EQ(contents(v), "<ab123cd!!>");
    vstr_clear(&v);
}

// UTF-8 of each length, as CPython's chr(c).encode('utf-8', 'surrogatepass').
TEST_F(VmTest, AddCharEncodesUtf8) {
    // The rows straddle the points where the length changes: 0x7f/0x80, 0x7ff/0x800 and
    // 0xffff/0x10000. For example, 0xe9 splits into 00011 and 101001, giving c3 a9. The lone
    // surrogate 0xd800 is encoded as three bytes, not refused.
    const struct {
        unichar c;
        const char *bytes;
    } cases[] = {
        {0x00, ""},
        {0x41, "\x41"},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xe9, "\xc3\xa9"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20ac, "\xe2\x82\xac"},
        {0xd800, "\xed\xa0\x80"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1f600, "\xf0\x9f\x98\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.c);
        vstr_t v;
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        // A C string cannot carry a zero byte, so the expected text for U+0000 is built by length.
        std::string expected = c.c == 0 ? std::string(1, '\0') : std::string(c.bytes);
        EXPECT_EQ(contents(v), expected);
        vstr_clear(&v);
    }
}

TEST(VstrDeathTest, AddCharBeyondTheCodeRangeAsserts) {
    // The statement runs in a child process, which starts its own VM because this test has no
    // VmTest fixture. EXPECT_EXIT matches only stderr, so stdout is pointed there first.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            oxtest::vm_start();
            vstr_t v;
            vstr_init(&v, 4);
            vstr_add_char(&v, 0x110000);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT), "Assertion 'c < 0x110000' failed");
}

TEST_F(VmTest, PrinterAppendsToTheBuffer) {
    vstr_t v;
    ox_print_t print;
    vstr_init_print(&v, 2, &print);
    ox_printf(&print, "%s=%d;", "x", 42);
    // Width 6 with flags 0 puts the three fill characters before the text.
    ox_print_strn(&print, "pad", 3, 0, '.', 6);
    EXPECT_EQ(contents(v), "x=42;...pad");
    // 2.25 is exact in binary, so one decimal is a tie and rounds to the even digit, 2.2; width 5
    // then adds two spaces.
    vstr_printf(&v, "[%5.1f]", 2.25);
    EXPECT_EQ(contents(v), "x=42;...pad[  2.2]");
    vstr_clear(&v);
}

// Appending the buffer's own contents while it grows (and may move).
TEST_F(VmTest, AppendingItsOwnContents) {
    vstr_t v;
    ox_print_t print;
    vstr_init_print(&v, 4, &print);
    vstr_add_str(&v, "abcd");  // full: the next append reallocates
    // The source pointer lies in the buffer being replaced, so the copy must not read through it
    // after the old block is released. By the rounding rule the capacity becomes 32, and the later
    // appends, ending at 12 and 15 bytes, overlap their source without moving it.
    vstr_add_strn(&v, v.buf, v.len);
    EXPECT_EQ(contents(v), "abcdabcd");
    vstr_add_strn(&v, v.buf + 2, 4);
    EXPECT_EQ(contents(v), "abcdabcdcdab");
    ox_printf(&print, "%.*s", 3, v.buf);
    EXPECT_EQ(contents(v), "abcdabcdcdababc");
    vstr_clear(&v);
}

TEST_F(VmTest, NewAndFree) {
    vstr_t *v = vstr_new(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->alloc, 1u);
    vstr_add_str(v, "heap record");
    EXPECT_EQ(contents(*v), "heap record");
    // The record came from vstr_new, so it is released with vstr_free, without a vstr_clear before
    // it.
    vstr_free(v);
    vstr_free(nullptr);  // allowed
}
