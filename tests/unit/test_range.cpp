// Ranges: construction and its errors, length and truth, indexing, slicing
// to new ranges, printing, the read-only attributes, and iteration in the
// caller's buffer, including ranges whose lengths and values reach the edges
// of the machine word.
#include <gtest/gtest.h>

#include <string>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;
using oxtest::repr;
using oxtest::small;
using oxtest::str;

namespace {

// An int of any size: small when it fits, else long.
ox_obj_t num(long long v) {
    return v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX ? small(static_cast<ox_int_t>(v)) : ox_obj_new_int_from_ll(v);
}

// The values of an iterable, as list(iterable) prints them.
std::string items(ox_obj_t iterable) { return repr(oxtest::call(oxtest::type_obj(&ox_type_list), {iterable})); }

// Machine-word conversion refuses -2**31, so bounds lie in -WORD_MAX..WORD_MAX.
constexpr long long WORD_MAX = 2147483647LL;  // 2**31 - 1

ox_obj_t range(std::initializer_list<long long> args) {
    ox_obj_t objs[3];
    size_t n = 0;
    for (long long a : args) {
        objs[n++] = num(a);
    }
    return ox_call_function_n_kw(oxtest::type_obj(&ox_type_range), n, 0, objs);
}

ox_obj_t index(ox_obj_t r, ox_obj_t i) { return ox_obj_subscr(r, i, OX_OBJ_SENTINEL); }

bool int_equals(ox_obj_t a, long long expected) { return ox_obj_equal(a, num(expected)); }

// r[start:stop:step] against its values and length, and its printed form
// where the slice's bounds fit the word (the rule gives it exactly then).
struct SliceCase {
    ox_obj_t r;
    ox_obj_t start, stop, step;
    const char *printed;  // null: an equivalent range, printed as it comes
    const char *items;
    long long len;
};

void expect_slice(const SliceCase &c) {
    ox_obj_t s = ox_obj_new_slice(c.start, c.stop, c.step);
    std::string where = repr(c.r) + "[" + repr(s) + "]";
    ox_obj_t result = index(c.r, s);
    ASSERT_TRUE(ox_obj_is_exact_type(result, &ox_type_range)) << where;
    if (c.printed != nullptr) {
        EXPECT_EQ(repr(result), c.printed) << where;
    }
    EXPECT_EQ(items(result), c.items) << where;
    EXPECT_TRUE(int_equals(ox_obj_len(result), c.len)) << where;
}

}  // namespace

TEST_F(VmTest, RangeConstructionLengthTruthAndItems) {
    struct Case {
        std::initializer_list<long long> args;
        const char *printed;
        long long len;
        const char *items;
    };
    const Case cases[] = {
        {{5}, "range(0, 5)", 5, "[0, 1, 2, 3, 4]"},
        {{-3}, "range(0, -3)", 0, "[]"},
        {{2, 5}, "range(2, 5)", 3, "[2, 3, 4]"},
        {{5, 0}, "range(5, 0)", 0, "[]"},
        {{0, 10, 3}, "range(0, 10, 3)", 4, "[0, 3, 6, 9]"},
        {{10, 0, -3}, "range(10, 0, -3)", 4, "[10, 7, 4, 1]"},
        {{0, 10, -1}, "range(0, 10, -1)", 0, "[]"},
        {{3, 4, 100}, "range(3, 4, 100)", 1, "[3]"},
        {{0, -6, -2}, "range(0, -6, -2)", 3, "[0, -2, -4]"},
        {{1, 2, 1}, "range(1, 2)", 1, "[1]"},
    };
    for (const Case &c : cases) {
        ox_obj_t r = range(c.args);
        EXPECT_EQ(repr(r), c.printed);
        EXPECT_EQ(oxtest::print_to_string(r), c.printed);
        EXPECT_TRUE(int_equals(ox_obj_len(r), c.len)) << c.printed;
        EXPECT_EQ(ox_obj_is_true(r), c.len > 0) << c.printed;
        EXPECT_EQ(items(r), c.items) << c.printed;
    }
}

TEST_F(VmTest, RangeConstructionErrors) {
    ox_obj_t range_type = oxtest::type_obj(&ox_type_range);
    EXPECT_RAISES(range({0, 1, 0}), "ValueError: range step cannot be zero");
    EXPECT_RAISES(oxtest::call(range_type), "TypeError: function missing 1 required positional arguments");
    EXPECT_RAISES(oxtest::call(range_type, {small(1), small(2), small(3), small(4)}),
                  "TypeError: function expected at most 3 arguments, got 4");
    EXPECT_RAISES(oxtest::call(range_type, {str("a")}), "TypeError: can't convert str to int");
    EXPECT_RAISES(oxtest::call(range_type, {small(1)}, {{"stop", small(2)}}),
                  "TypeError: function doesn't take keyword arguments");
    // Bounds are machine words.
    EXPECT_RAISES(range({WORD_MAX + 1}), "OverflowError: overflow converting long int to machine word");
    EXPECT_RAISES(range({0, 1, -WORD_MAX - 1}), "OverflowError: overflow converting long int to machine word");
    // bool counts as an int.
    ox_obj_t args[2] = {ox_const_true, small(4)};
    EXPECT_EQ(repr(ox_call_function_n_kw(range_type, 2, 0, args)), "range(1, 4)");
}

TEST_F(VmTest, RangeIndexing) {
    struct Case {
        ox_obj_t r;
        ox_int_t i;
        long long expected;
    };
    const Case cases[] = {
        {range({10}), -1, 9},
        {range({10}), 0, 0},
        {range({10}), -10, 0},
        {range({0, 10, 3}), 3, 9},
        {range({10, 0, -3}), -1, 1},
        {range({10, 0, -3}), 1, 7},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(int_equals(index(c.r, small(c.i)), c.expected)) << repr(c.r) << "[" << c.i << "]";
    }
    ox_obj_t r = range({10});
    EXPECT_TRUE(int_equals(index(r, ox_const_true), 1));
    EXPECT_RAISES(index(r, small(10)), "IndexError: index out of range");
    EXPECT_RAISES(index(r, small(-11)), "IndexError: index out of range");
    EXPECT_RAISES(index(range({0}), small(0)), "IndexError: index out of range");
    EXPECT_RAISES(index(r, str("1")), "TypeError: range indices must be integers, not str");
    EXPECT_RAISES(ox_obj_subscr(r, small(0), small(1)), "TypeError: 'range' object doesn't support item assignment");
    EXPECT_RAISES(ox_obj_subscr(r, small(0), OX_OBJ_NULL), "TypeError: 'range' object doesn't support item deletion");
}

TEST_F(VmTest, RangeSlicingGivesNewRanges) {
    ox_obj_t none = ox_const_none;
    const SliceCase cases[] = {
        {range({10}), small(2), small(8), small(2), "range(2, 8, 2)", "[2, 4, 6]", 3},
        {range({10}), none, none, small(-1), "range(9, -1, -1)", "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]", 10},
        {range({0, 10, 3}), small(1), none, none, "range(3, 12, 3)", "[3, 6, 9]", 3},
        {range({0, 10, 3}), none, none, small(-1), "range(9, -3, -3)", "[9, 6, 3, 0]", 4},
        {range({10, 0, -2}), none, none, small(2), "range(10, 0, -4)", "[10, 6, 2]", 3},
        {range({10, 0, -3}), small(1), small(3), none, "range(7, 1, -3)", "[7, 4]", 2},
        {range({10}), small(5), small(2), none, "range(5, 2)", "[]", 0},
        {range({10}), small(-100), small(100), none, "range(0, 10)", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]", 10},
        {range({5}), small(10), none, none, "range(5, 5)", "[]", 0},
        {range({0, -10, -3}), none, none, small(2), "range(0, -12, -6)", "[0, -6]", 2},
        {range({10}), small(8), small(2), small(-3), "range(8, 2, -3)", "[8, 5]", 2},
        {range({0}), none, none, small(-1), "range(-1, -1, -1)", "[]", 0},
    };
    for (const SliceCase &c : cases) {
        expect_slice(c);
    }
    EXPECT_RAISES(index(range({10}), ox_obj_new_slice(none, none, small(0))),
                  "ValueError: slice step cannot be zero");
    EXPECT_RAISES(index(range({10}), ox_obj_new_slice(str("a"), none, none)), "TypeError: can't convert str to int");
}

TEST_F(VmTest, RangeAttributesAreReadOnly) {
    ox_obj_t r = range({1, 20, 4});
    EXPECT_TRUE(int_equals(ox_load_attr(r, OX_QSTR_start), 1));
    EXPECT_TRUE(int_equals(ox_load_attr(r, OX_QSTR_stop), 20));
    EXPECT_TRUE(int_equals(ox_load_attr(r, OX_QSTR_step), 4));
    EXPECT_TRUE(int_equals(ox_load_attr(range({-WORD_MAX, WORD_MAX}), OX_QSTR_stop), WORD_MAX));
    EXPECT_RAISES(ox_store_attr(r, OX_QSTR_start, small(0)), "AttributeError: can't set attribute 'start'");
    EXPECT_RAISES(ox_store_attr(r, OX_QSTR_step, OX_OBJ_NULL), "AttributeError: can't set attribute 'step'");
    EXPECT_RAISES(ox_load_attr(r, OX_QSTR_index), "AttributeError: 'range' object has no attribute 'index'");
    EXPECT_EQ(repr(r), "range(1, 20, 4)");
}

// No comparison, hash or containment of its own: equality is identity,
// ordering is unsupported, the hash is the identity's, and `in` iterates.
TEST_F(VmTest, RangeEqualityIsIdentityAndMembershipIterates) {
    ox_obj_t r = range({0, 10, 3});
    EXPECT_TRUE(ox_obj_equal(r, r));
    EXPECT_FALSE(ox_obj_equal(r, range({0, 10, 3})));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, r, range({0, 10, 3})), ox_const_true);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, r, range({1})), "TypeError: unsupported types for __lt__: 'range', 'range'");
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, r), ox_unary_op(OX_UNARY_OP_HASH, r));
    struct Case {
        ox_obj_t value;
        ox_obj_t expected;
    };
    const Case cases[] = {
        {small(6), ox_const_true},  {small(7), ox_const_false}, {small(10), ox_const_false},
        {small(-3), ox_const_false}, {str("3"), ox_const_false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, c.value, r), c.expected) << repr(c.value);
    }
}

TEST_F(VmTest, RangeIteratesInTheCallersBufferWithoutAllocating) {
    ox_obj_t r = range({-500, 500, 3});
    ox_obj_iter_buf_t buf;
    size_t before = oxtest::heap_used();
    long long sum = 0, count = 0;
    for (int pass = 0; pass < 3; pass++) {
        ox_obj_t it = ox_getiter(r, &buf);
        ASSERT_EQ(it, OX_OBJ_FROM_PTR(&buf));
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            sum += ox_obj_small_int_value(item);
            count++;
        }
        // Exhausted stays exhausted.
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    }
    EXPECT_EQ(oxtest::heap_used(), before);
    EXPECT_EQ(count, 3 * 334);
    EXPECT_EQ(sum, 3 * 334LL * (-500 + 499) / 2);
    // Without a buffer the iterator is its own heap object.
    ox_obj_t it = ox_getiter(r, nullptr);
    EXPECT_EQ(ox_getiter(it, nullptr), it);
    EXPECT_TRUE(int_equals(ox_iternext(it), -500));
}

// Lengths, positions and the values past the end are computed in 64 bits:
// in machine words they overflow (and a step carrying the value past the
// word made the iteration wrap around and never end).
TEST_F(VmTest, RangesAtTheEdgesOfTheMachineWord) {
    // Iteration ends where the next value would leave the word.
    EXPECT_EQ(items(range({0, WORD_MAX, 1000000000})), "[0, 1000000000, 2000000000]");
    EXPECT_EQ(items(range({WORD_MAX, -WORD_MAX, -(1LL << 30)})), "[2147483647, 1073741823, -1, -1073741825]");
    EXPECT_EQ(items(range({WORD_MAX - 2, WORD_MAX})), "[2147483645, 2147483646]");
    EXPECT_EQ(items(range({-WORD_MAX, WORD_MAX, WORD_MAX - 1})), "[-2147483647, -1, 2147483645]");
    EXPECT_TRUE(int_equals(ox_obj_len(range({0, WORD_MAX, 1000000000})), 3));

    // Lengths beyond the small-int range are long ints.
    EXPECT_TRUE(int_equals(ox_obj_len(range({-WORD_MAX, WORD_MAX})), 4294967294LL));
    EXPECT_TRUE(int_equals(ox_obj_len(range({WORD_MAX, -WORD_MAX, -1})), 4294967294LL));
    EXPECT_TRUE(int_equals(ox_obj_len(range({-WORD_MAX, WORD_MAX, 3})), 1431655765LL));
    EXPECT_TRUE(int_equals(ox_obj_len(range({0, WORD_MAX})), WORD_MAX));
    EXPECT_TRUE(int_equals(ox_obj_len(range({-(1LL << 30), 1LL << 30})), 1LL << 31));
    EXPECT_TRUE(ox_obj_is_true(range({-WORD_MAX, WORD_MAX})));

    // Indexing a range longer than the word: its indices go beyond the
    // word too, and a long index of any size is merely out of range.
    ox_obj_t wide = range({-WORD_MAX, WORD_MAX});
    struct Case {
        long long i;
        long long expected;
    };
    const Case wide_cases[] = {
        {-1, WORD_MAX - 1},           {WORD_MAX - 1, -1},          {-WORD_MAX, 0}, {WORD_MAX, 0},
        {4294967293LL, WORD_MAX - 1}, {-4294967294LL, -WORD_MAX}, {0, -WORD_MAX},
    };
    for (const Case &c : wide_cases) {
        EXPECT_TRUE(int_equals(index(wide, num(c.i)), c.expected)) << c.i;
        // The same index in the long form.
        EXPECT_TRUE(int_equals(index(wide, ox_obj_new_int_from_ll(c.i)), c.expected)) << c.i;
    }
    for (long long i : {4294967294LL, -4294967295LL, 1LL << 40, -(1LL << 62)}) {
        EXPECT_RAISES(index(wide, num(i)), "IndexError: index out of range");
    }
    ox_obj_t huge = ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(100));
    EXPECT_RAISES(index(wide, huge), "IndexError: index out of range");
    EXPECT_RAISES(index(wide, ox_unary_op(OX_UNARY_OP_NEGATIVE, huge)), "IndexError: index out of range");
    EXPECT_RAISES(index(range({5}), num(WORD_MAX)), "IndexError: index out of range");
    EXPECT_RAISES(index(range({5}), num(-WORD_MAX)), "IndexError: index out of range");

    // Slicing a range longer than the word.
    ox_obj_t none = ox_const_none;
    EXPECT_EQ(repr(index(wide, ox_obj_new_slice(none, none, small(-1)))), "range(2147483646, -2147483648, -1)");
    EXPECT_EQ(repr(index(wide, ox_obj_new_slice(small(10), small(20), none))), "range(-2147483637, -2147483627)");
    EXPECT_EQ(repr(index(wide, ox_obj_new_slice(small(-3), none, none))), "range(2147483644, 2147483647)");
    EXPECT_EQ(repr(index(wide, ox_obj_new_slice(none, none, num(1LL << 30)))), "range(-2147483647, 2147483647, 1073741824)");
    EXPECT_EQ(items(index(wide, ox_obj_new_slice(none, none, num(1LL << 30)))), "[-2147483647, -1073741823, 1, 1073741825]");
    EXPECT_EQ(items(index(wide, ox_obj_new_slice(num(-WORD_MAX), num(-WORD_MAX + 3), none))), "[0, 1, 2]");
    EXPECT_RAISES(index(wide, ox_obj_new_slice(none, none, small(0))), "ValueError: slice step cannot be zero");
    EXPECT_RAISES(index(wide, ox_obj_new_slice(str("a"), none, none)), "TypeError: can't convert str to int");
}

// Slice bounds multiply out beyond the word even when the values do not;
// the slice is then an equivalent range whose bounds fit (same values, same
// length), or OverflowError when no machine-word bounds can express it.
TEST_F(VmTest, RangeSlicesWhoseBoundsLeaveTheWord) {
    ox_obj_t none = ox_const_none;
    const SliceCase cases[] = {
        // The stop, 3 * 10**9, is beyond the word.
        {range({0, WORD_MAX, 1000000000}), small(0), small(3), none, nullptr, "[0, 1000000000, 2000000000]", 3},
        {range({0, WORD_MAX, 1000000000}), none, none, small(-1), nullptr, "[2000000000, 1000000000, 0]", 3},
        // An empty slice whose start is beyond the word.
        {range({0, WORD_MAX, 1000000000}), small(5), none, none, nullptr, "[]", 0},
        // The step, 2**32, is beyond the word; one value only.
        {range({0, 10, 1 << 30}), none, none, small(4), nullptr, "[0]", 1},
        {range({-WORD_MAX, 0}), small(-1), none, small(-(1 << 30)), nullptr, "[-1, -1073741825]", 2},
    };
    for (const SliceCase &c : cases) {
        expect_slice(c);
    }
    // Too long to list: the whole of range(-2**31 + 1, 2**31 - 1, 3), whose
    // stop as a slice would be 2**31 (forwards) or -2**31 - 2 (backwards).
    ox_obj_t thirds = range({-WORD_MAX, WORD_MAX, 3});
    for (ox_obj_t step : {none, small(-1)}) {
        ox_obj_t result = index(thirds, ox_obj_new_slice(none, none, step));
        EXPECT_TRUE(int_equals(ox_obj_len(result), 1431655765LL));
        bool forwards = step == none;
        EXPECT_TRUE(int_equals(index(result, small(0)), forwards ? -WORD_MAX : WORD_MAX - 2));
        EXPECT_TRUE(int_equals(index(result, small(-1)), forwards ? WORD_MAX - 2 : -WORD_MAX));
        EXPECT_TRUE(int_equals(ox_load_attr(result, OX_QSTR_step), forwards ? 3 : -3));
    }
    const char *overflow = "OverflowError: overflow converting long int to machine word";
    // Two values 2**32 - 4 apart.
    EXPECT_RAISES(index(range({-WORD_MAX, WORD_MAX, WORD_MAX - 1}), ox_obj_new_slice(none, none, small(2))), overflow);
    // Values up to 2**31 - 1 ascending: the stop would be 2**31.
    EXPECT_RAISES(index(range({WORD_MAX, 0, -1}), ox_obj_new_slice(none, none, small(-1))), overflow);
}
