// The shared sequence routines and the slice type: slice normalisation
// (slice.indices and the fast variant), sequence comparison of item arrays
// and bytes, repetition length checks, slice extraction, search by equality,
// and the slice object's construction, attributes and printing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "tests/unit/seq_test_support.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::VmTest;
using seqtest::N;
using seqtest::slice;

namespace {

// The native sequence routines are called directly on fixed C arrays, mostly from tables, and in
// places again through the Python-level method or subscription to show that both agree. A slice
// object is first resolved against a length into an ox_bound_slice_t, which the length and
// extraction routines then consume. Two resolvers exist and differ on ranges that run against
// their step: ox_obj_slice_indices keeps the bounds as Python's indices does, while
// ox_seq_get_fast_slice_indexes makes them empty at start. Failures are checked by exception text,
// or by type alone where the text is not of interest.
struct IndicesCase {
    ox_int_t start, stop, step, length;
    ox_int_t want_start, want_stop, want_step;
};

// Expectations are Python's slice(start, stop, step).indices(length).
const IndicesCase kIndices[] = {
    {N, N, N, 5, 0, 5, 1},
    {N, N, -1, 5, 4, -1, -1},
    {-100, 100, N, 5, 0, 5, 1},
    {1, 3, N, 5, 1, 3, 1},
    {-2, N, N, 5, 3, 5, 1},
    {N, -1, N, 5, 0, 4, 1},
    {10, 20, 2, 5, 5, 5, 2},
    {3, 1, N, 5, 3, 1, 1},
    {N, N, 2, 0, 0, 0, 2},
    {N, N, -2, 0, -1, -1, -2},
    {10, N, -1, 5, 4, -1, -1},
    {5, 0, -1, 5, 4, 0, -1},
    {-1, -10, -1, 5, 4, -1, -1},
    {-10, N, -1, 5, -1, -1, -1},
    {1, 4, -1, 5, 1, 4, -1},
    {N, 2, -3, 7, 6, 2, -3},
};

}  // namespace

// A native type deriving from slice.
OX_DEFINE_CONST_OBJ_TYPE(sub_slice_type, OX_QSTR_slice, OX_TYPE_FLAG_NONE, parent, &ox_type_slice);

// The clamping range depends on the sign of the step. For length 5 and a positive step, bounds end
// up in 0..5, so 10 becomes 5 and -2 becomes 3. For a negative step they end up in -1..4, so 10
// becomes 4 and -10 becomes -1. There -1 means "before the first item", not the last one.
TEST_F(VmTest, SliceIndicesFollowsPythonRules) {
    for (const IndicesCase &c : kIndices) {
        SCOPED_TRACE(repr(slice(c.start, c.stop, c.step)) + " len " + std::to_string(c.length));
        ox_bound_slice_t b;
        ox_obj_slice_indices(slice(c.start, c.stop, c.step), c.length, &b);
        EXPECT_EQ(b.start, c.want_start);
        EXPECT_EQ(b.stop, c.want_stop);
        EXPECT_EQ(b.step, c.want_step);
        // The method gives the same triple as a tuple.
        ox_obj_t t = call_method(slice(c.start, c.stop, c.step), "indices", {small(c.length)});
        // The tuple is a new object, so the two are compared by their printed form.
        ox_obj_t want[3] = {small(c.want_start), small(c.want_stop), small(c.want_step)};
        EXPECT_EQ(repr(t), repr(ox_obj_new_tuple(3, want)));
    }
}

// Every row is resolved against length 5. Where slice.indices leaves 3:1 as (3, 1), this variant
// gives (3, 3), so stop - start is never negative for step 1 and can be used as a length directly.
TEST_F(VmTest, FastSliceIndexesEmptyBackwardRangesAndReportStepOne) {
    struct {
        ox_int_t start, stop, step;
        ox_int_t want_start, want_stop;
        bool step_one;
    } cases[] = {
        {3, 1, N, 3, 3, true},      // runs backwards for step 1: empty at start
        {1, 4, -1, 1, 1, false},    // runs forwards for step -1: empty
        {1, 4, N, 1, 4, true},
        {4, 1, -1, 4, 1, false},
        {N, N, 2, 0, 5, false},
        {-100, 100, N, 0, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(repr(slice(c.start, c.stop, c.step)));
        ox_bound_slice_t b;
        // The return value tells the caller whether the step is 1. It depends on the step and not
        // on the bounds: a step of 2 over the whole sequence gives 0 and 5 but returns false.
        EXPECT_EQ(ox_seq_get_fast_slice_indexes(5, slice(c.start, c.stop, c.step), &b), c.step_one);
        EXPECT_EQ(b.start, c.want_start);
        EXPECT_EQ(b.stop, c.want_stop);
    }
}

TEST_F(VmTest, SliceStepZeroAndNonIntegerBoundsRaise) {
    ox_bound_slice_t b;
    EXPECT_RAISES(call_method(slice(N, N), "indices", {small(-1)}), "ValueError: length should not be negative");
    // The native entry refuses a negative length too, down to the smallest word, and not just the
    // Python method.
    EXPECT_RAISES(ox_obj_slice_indices(slice(1, 2), INTPTR_MIN, &b), "ValueError: length should not be negative");
    EXPECT_RAISES(ox_obj_slice_indices(slice(N, N, 0), 5, &b), "ValueError: slice step cannot be zero");
    EXPECT_RAISES(ox_seq_get_fast_slice_indexes(5, slice(1, 2, 0), &b), "ValueError: slice step cannot be zero");
    // A float is refused as a bound even when its value is integral, as 1.0 is.
    EXPECT_RAISES(ox_obj_slice_indices(ox_obj_new_slice(ox_obj_new_float(1.0f), ox_const_none, ox_const_none), 5, &b),
                  "TypeError: can't convert float to int");
}

TEST_F(VmTest, SliceObjectConstructionAttributesAndPrinting) {
    ox_obj_t type = oxtest::type_obj(&ox_type_slice);
    // A single argument is the stop, as with range; with two arguments the first becomes the
    // start.
    ox_obj_t s1 = call(type, {small(7)});
    EXPECT_EQ(repr(s1), "slice(None, 7, None)");
    ox_obj_t s3 = call(type, {small(1), small(-2), small(3)});
    EXPECT_EQ(repr(s3), "slice(1, -2, 3)");
    EXPECT_EQ(oxtest::print_to_string(s3, PRINT_STR), "slice(1, -2, 3)");
    // Equal small ints compare equal as ox_obj_t values, so no printing is needed to compare them.
    EXPECT_EQ(ox_load_attr(s3, oxtest::q("start")), small(1));
    EXPECT_EQ(ox_load_attr(s3, oxtest::q("stop")), small(-2));
    EXPECT_EQ(ox_load_attr(s3, oxtest::q("step")), small(3));
    EXPECT_EQ(ox_load_attr(s1, oxtest::q("start")), ox_const_none);
    EXPECT_EQ(repr(call(type, {small(1), small(2)})), "slice(1, 2, None)");
    EXPECT_RAISES(call(type, {}), "TypeError: function missing 1 required positional arguments");
    EXPECT_RAISES(call(type, {small(1), small(2), small(3), small(4)}),
                  "TypeError: function expected at most 3 arguments, got 4");
    // Read only, not hashable.
    EXPECT_RAISES(ox_store_attr(s3, oxtest::q("start"), small(0)), "AttributeError: can't set attribute 'start'");
    // Only the exception's type matters at this point, so it is caught and matched by hand. The
    // ASSERT keeps a null object away from the match when nothing was raised.
    ox_obj_t exc = oxtest::catch_raise([&] { ox_unary_op(OX_UNARY_OP_HASH, s3); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
}

TEST_F(VmTest, SliceCannotBeSubclassed) {
    // A type deriving from slice reaches slice's constructor with itself.
    const ox_make_new_fun_t make_new = OX_OBJ_TYPE_GET_SLOT(&ox_type_slice, make_new);
    // One positional argument and no keywords would make a valid slice, so the type passed in is
    // the only reason left to raise.
    ox_obj_t arg = small(1);
    EXPECT_RAISES(make_new(&sub_slice_type, 1, 0, &arg), "NotImplementedError: Cannot subclass slice");
}

// The first differing pair decides, and length counts only when one side is a prefix of the other.
// So {1, 3} is greater than {1, 2, 9} although it is shorter, and {1, 2} is less than {1, 2, 0}.
TEST_F(VmTest, SequenceComparisonOfItemArrays) {
    struct {
        std::initializer_list<ox_int_t> a, b;
        bool lt, le, eq, ge, gt;
    } cases[] = {
        {{1, 2}, {1, 2, 0}, true, true, false, false, false},
        {{1, 3}, {1, 2, 9}, false, false, false, true, true},
        {{1, 2}, {1, 2}, false, true, true, true, false},
        {{}, {}, false, true, true, true, false},
        {{}, {0}, true, true, false, false, false},
        {{2}, {1, 5}, false, false, false, true, true},
        {{1, 2, 3}, {1, 2, 4}, true, true, false, false, false},
    };
    for (const auto &c : cases) {
        // Four slots are enough for the longest row, which has three items.
        ox_obj_t a[4], b[4];
        size_t na = 0, nb = 0;
        for (ox_int_t v : c.a) a[na++] = small(v);
        for (ox_int_t v : c.b) b[nb++] = small(v);
        SCOPED_TRACE(repr(ox_obj_new_tuple(na, a)) + " vs " + repr(ox_obj_new_tuple(nb, b)));
        EXPECT_EQ(ox_seq_cmp_objs(OX_BINARY_OP_LESS, a, na, b, nb), c.lt);
        EXPECT_EQ(ox_seq_cmp_objs(OX_BINARY_OP_LESS_EQUAL, a, na, b, nb), c.le);
        EXPECT_EQ(ox_seq_cmp_objs(OX_BINARY_OP_EQUAL, a, na, b, nb), c.eq);
        EXPECT_EQ(ox_seq_cmp_objs(OX_BINARY_OP_MORE_EQUAL, a, na, b, nb), c.ge);
        EXPECT_EQ(ox_seq_cmp_objs(OX_BINARY_OP_MORE, a, na, b, nb), c.gt);
    }
}

TEST_F(VmTest, SequenceComparisonOfBytes) {
    struct {
        const char *a, *b;
        bool lt, eq, gt;
    } cases[] = {
        {"ab", "abc", true, false, false},
        {"abd", "abc", false, false, true},
        {"", "", false, true, false},
        {"\xff", "\x01\x02", false, false, true},  // bytes compare unsigned
        {"abc", "abc", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Viewed as unsigned bytes, \xff is 255 and beats \x01; as a signed char it would be
        // negative and sort first.
        const byte *a = reinterpret_cast<const byte *>(c.a), *b = reinterpret_cast<const byte *>(c.b);
        // Lengths come from strlen, so a row cannot contain a zero byte.
        size_t na = strlen(c.a), nb = strlen(c.b);
        EXPECT_EQ(ox_seq_cmp_bytes(OX_BINARY_OP_LESS, a, na, b, nb), c.lt);
        // Bytes are totally ordered, so <= and >= follow from the three stored answers and need no
        // columns of their own.
        EXPECT_EQ(ox_seq_cmp_bytes(OX_BINARY_OP_LESS_EQUAL, a, na, b, nb), c.lt || c.eq);
        EXPECT_EQ(ox_seq_cmp_bytes(OX_BINARY_OP_EQUAL, a, na, b, nb), c.eq);
        EXPECT_EQ(ox_seq_cmp_bytes(OX_BINARY_OP_MORE_EQUAL, a, na, b, nb), c.gt || c.eq);
        EXPECT_EQ(ox_seq_cmp_bytes(OX_BINARY_OP_MORE, a, na, b, nb), c.gt);
    }
}

// Both arrays start with 1, so the comparison gets as far as 2 against None. Equality simply finds
// them different, but ordering has to compare them with < and raises.
TEST_F(VmTest, SequenceComparisonOfUncomparableItemsRaises) {
    ox_obj_t a[2] = {small(1), small(2)};
    ox_obj_t b[2] = {small(1), ox_const_none};
    EXPECT_FALSE(ox_seq_cmp_objs(OX_BINARY_OP_EQUAL, a, 2, b, 2));
    ox_obj_t exc = oxtest::catch_raise([&] { ox_seq_cmp_objs(OX_BINARY_OP_LESS, a, 2, b, 2); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
}

// The product has to fit a signed word, not just size_t: INTPTR_MAX passes and one more raises.
// The literal sizes assume 32-bit words, where 2 * 0x40000000 is 0x80000000, one above the limit,
// and 0x10000 * 0x10000 wraps to 0, which a check of the finished product alone would let through.
TEST_F(VmTest, MultiplyLenChecksTheSignedWord) {
    EXPECT_EQ(ox_seq_multiply_len(4, 5), 20u);
    // A zero factor gives 0 however large the other one is.
    EXPECT_EQ(ox_seq_multiply_len(0, SIZE_MAX), 0u);
    EXPECT_EQ(ox_seq_multiply_len(1, static_cast<size_t>(INTPTR_MAX)), static_cast<size_t>(INTPTR_MAX));
    EXPECT_RAISES(ox_seq_multiply_len(2, 0x40000000u), "OverflowError: small int overflow");
    EXPECT_RAISES(ox_seq_multiply_len(1, static_cast<size_t>(INTPTR_MAX) + 1), "OverflowError: small int overflow");
    EXPECT_RAISES(ox_seq_multiply_len(0x10000u, 0x10000u), "OverflowError: small int overflow");

    const ox_obj_t items[3] = {small(1), small(2), small(3)};
    // The destination must have room for 3 items taken 3 times; ox_seq_multiply is given no size
    // for it.
    ox_obj_t dest[9] = {};
    ox_seq_multiply(items, sizeof(ox_obj_t), 3, 3, dest);
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(dest[i], items[i % 3]);
    }
}

// The stop is exclusive in both directions: 4:0:-2 over six items takes 4 and 2 but not 0. A step
// longer than the sequence still yields the first item visited, so a step of -7 gives [5].
TEST_F(VmTest, ExtractSliceForAnyStep) {
    ox_obj_t items[6];
    for (int i = 0; i < 6; i++) items[i] = small(i);
    struct {
        ox_int_t start, stop, step;
        const char *want;
    } cases[] = {
        {N, N, 2, "[0, 2, 4]"},  {N, N, -1, "[5, 4, 3, 2, 1, 0]"}, {4, 0, -2, "[4, 2]"},
        {1, 5, 3, "[1, 4]"},     {5, 1, 2, "[]"},                  {N, N, -7, "[5]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(repr(slice(c.start, c.stop, c.step)));
        ox_bound_slice_t b;
        // The returned flag is not needed, because the extraction routine handles step 1 like any
        // other step.
        ox_seq_get_fast_slice_indexes(6, slice(c.start, c.stop, c.step), &b);
        EXPECT_EQ(repr(ox_seq_extract_slice(items, &b)), c.want);
    }
}

// The length is the distance divided by the step, rounded up: 0:6 by 4 visits 0 and 4, so 2, and 5
// down to -1 by -4 visits 5 and 1, also 2. The extreme steps matter because INTPTR_MIN has no
// positive counterpart in the word, and adding INTPTR_MAX to a bound can overflow.
TEST_F(VmTest, SliceLengthAtTheEndsOfTheWordRange) {
    // Bounds in the resolved range, steps up to the largest magnitudes.
    struct {
        ox_bound_slice_t b;
        size_t want;
    } cases[] = {
        {{0, 6, 1}, 6},         {{0, 6, 4}, 2},          {{5, -1, -1}, 6},        {{5, -1, -4}, 2},
        {{3, 3, 1}, 0},         {{4, 1, 1}, 0},          {{1, 4, -1}, 0},         {{0, 6, INTPTR_MAX}, 1},
        {{5, -1, INTPTR_MIN}, 1}, {{5, -1, INTPTR_MIN + 1}, 1}, {{-1, -1, -1}, 0},
    };
    ox_obj_t items[6];
    // Values are offset by 10 so that an item can't be mistaken for its index.
    for (int i = 0; i < 6; i++) items[i] = small(10 + i);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.b.start) + ":" + std::to_string(c.b.stop) + ":" + std::to_string(c.b.step));
        // These bounds are given already resolved, so a stop of -1 lies before the first item and
        // is not counted from the end.
        EXPECT_EQ(ox_seq_slice_len(&c.b), c.want);
        ox_obj_t l = ox_seq_extract_slice(items, &c.b);
        // An ASSERT, so that a wrong length ends the test before item 0 is read from a list that
        // may be empty.
        ASSERT_EQ(ox_obj_len(l), small(static_cast<ox_int_t>(c.want)));
        if (c.want > 0) {
            EXPECT_EQ(ox_obj_subscr(l, small(0), OX_OBJ_SENTINEL), items[c.b.start]);
        }
    }
    // Through subscription: steps that are machine words but not small ints.
    ox_obj_t l = ox_obj_new_list(6, items);
    ox_obj_t huge_up = ox_obj_new_slice(ox_const_none, ox_const_none, ox_obj_new_int(INTPTR_MAX));
    ox_obj_t huge_down = ox_obj_new_slice(ox_const_none, ox_const_none, ox_obj_new_int(INTPTR_MIN + 1));
    // A step beyond the list's length visits just the starting item: index 0, holding 10, going up
    // and index 5, holding 15, going down.
    EXPECT_EQ(repr(ox_obj_subscr(l, huge_up, OX_OBJ_SENTINEL)), "[10]");
    EXPECT_EQ(repr(ox_obj_subscr(l, huge_down, OX_OBJ_SENTINEL)), "[15]");
}

TEST_F(VmTest, IndexAndCountByEquality) {
    ox_obj_t items[5] = {small(1), small(2), small(1), ox_obj_new_float(2.0f), small(3)};
    ox_obj_t self = ox_obj_new_tuple(5, items);
    // Lays the arguments out as the native method receives them: self first, then the value, then
    // the optional start and stop. The count n includes self.
    auto index = [&](std::initializer_list<ox_obj_t> a) {
        ox_obj_t args[4] = {self};
        size_t n = 1;
        for (ox_obj_t x : a) args[n++] = x;
        return ox_seq_index_obj(items, 5, n, args);
    };
    EXPECT_EQ(index({small(1)}), small(0));
    EXPECT_EQ(index({small(1), small(1)}), small(2));
    // A negative start counts from the end: -1 + 5 is 4, where the 3 is.
    EXPECT_EQ(index({small(3), small(-1)}), small(4));
    EXPECT_EQ(index({small(2), small(2)}), small(3));  // 2 == 2.0
    // Bounds outside the sequence are clamped, -100 to 0 and 100 to 5, and do not raise.
    EXPECT_EQ(index({small(1), small(-100), small(100)}), small(0));
    // The stop is exclusive: the 3 sits at index 4, just outside 0..4.
    EXPECT_RAISES(index({small(3), small(0), small(4)}), "ValueError: object not in sequence");
    // A start beyond the stop searches nothing, although 1 occurs twice in the items.
    EXPECT_RAISES(index({small(1), small(3), small(1)}), "ValueError: object not in sequence");
    EXPECT_RAISES(index({small(9)}), "ValueError: object not in sequence");
    EXPECT_RAISES(index({small(1), ox_const_none}), "TypeError: tuple indices must be integers, not NoneType");
    EXPECT_EQ(ox_seq_count_obj(items, 5, small(1)), small(2));
    // Both 2 and 2.0 count, since the match is by equality and not by type.
    EXPECT_EQ(ox_seq_count_obj(items, 5, small(2)), small(2));
    EXPECT_EQ(ox_seq_count_obj(items, 5, small(7)), small(0));
    // With a length of 0 the items are not considered, even though the first of them is 1.
    EXPECT_EQ(ox_seq_count_obj(items, 0, small(1)), small(0));
}
