// Tuples, named tuples and attribute tuples: construction, the shared empty
// tuple, operators with tuple-compatible operands, subscription, hashing,
// count/index, printing, iteration without allocation; namedtuple() field
// parsing, construction errors, printing and attributes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "tests/unit/seq_test_support.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::call_method;
using oxtest::list_of;
using oxtest::q;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::tuple_of;
using oxtest::VmTest;
using seqtest::get;
using seqtest::int_tuple;
using seqtest::json;
using seqtest::N;
using seqtest::raises_type;
using seqtest::slice;

namespace {

// Goes through the generic unary operator, so the result is an object to compare or unwrap, and an
// unhashable item surfaces as a raised exception that catch_raise can collect.
ox_obj_t hash(ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_HASH, o); }
// Calls the factory's function object the way a script would. The fields argument is passed on
// unchanged, so the tests can try strings, lists, tuples and invalid types through the same path.
ox_obj_t namedtuple(const char *name, ox_obj_t fields) {
    return call(OX_OBJ_FROM_PTR(&ox_collections_namedtuple_obj), {str(name), fields});
}
}  // namespace

// ---- Tuples ---------------------------------------------------------------------------

TEST_F(VmTest, TupleConstruction) {
    ox_obj_t type = oxtest::type_obj(&ox_type_tuple);
    // EXPECT_EQ on two objects compares the object references, not their contents, so this demands
    // the shared empty tuple itself. Tests that care only about contents compare repr() text
    // instead.
    EXPECT_EQ(call(type), ox_const_empty_tuple);
    EXPECT_EQ(ox_obj_new_tuple(0, nullptr), ox_const_empty_tuple);
    ox_obj_t t = int_tuple({1, 2});
    EXPECT_EQ(call(type, {t}), t);  // an exact tuple is returned as it is
    ox_obj_t from_list = call(type, {list_of({small(1), small(2), small(3), small(4), small(5), small(6)})});
    EXPECT_EQ(repr(from_list), "(1, 2, 3, 4, 5, 6)");
    // An empty iterable must also end at the shared object, whether it is a list or a string; a
    // fresh zero-length tuple would print the same but fail here.
    EXPECT_EQ(call(type, {list_of({})}), ox_const_empty_tuple);
    EXPECT_EQ(call(type, {str("")}), ox_const_empty_tuple);
    EXPECT_EQ(repr(call(type, {str("ab")})), "('a', 'b')");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { call(type, {small(3)}); }), &ox_type_TypeError));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { call(type, {t, t}); }), &ox_type_TypeError));
}

TEST_F(VmTest, TupleOperators) {
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, int_tuple({1, 2}), int_tuple({3}))), "(1, 2, 3)");
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, ox_const_empty_tuple, ox_const_empty_tuple), ox_const_empty_tuple);
    ox_obj_t t = int_tuple({1});
    // In-place add on an immutable value must build a new tuple. The check of t afterwards matters
    // because other references to t would otherwise see it grow.
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_INPLACE_ADD, t, int_tuple({2}));
    EXPECT_EQ(repr(r), "(1, 2)");
    EXPECT_EQ(repr(t), "(1,)");
    // The list is empty, so the result would be well defined; the error comes purely from the
    // operand's type.
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_ADD, int_tuple({1}), list_of({})); }),
                            &ox_type_TypeError));

    // A negative count behaves as zero. Each row runs with the count on the right and then on the
    // left, so the reversed operand order has to give the same items: 3 times (1, 2) is six items
    // either way.
    struct {
        ox_int_t times;
        const char *want;
    } reps[] = {{-1, "()"}, {0, "()"}, {1, "(1, 2)"}, {3, "(1, 2, 1, 2, 1, 2)"}};
    for (const auto &c : reps) {
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_tuple({1, 2}), small(c.times))), c.want);
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, small(c.times), int_tuple({1, 2}))), c.want);
    }
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_tuple({1}), small(0)), ox_const_empty_tuple);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MULTIPLY, ox_const_empty_tuple, small(5)), ox_const_empty_tuple);
    // The result would need 3 * OX_SMALL_INT_MAX items, which no small int can hold. The length
    // has to be checked before it is used, or a wrapped product could pass for a short tuple.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_tuple({1, 2, 3}), small(OX_SMALL_INT_MAX)),
                  "OverflowError: small int overflow");
    // One item times 0x20000000 gets past the length check, but at even four bytes an item it
    // needs 2 GiB, so the failure has to come from the allocation and be a different exception.
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] {
                                ox_binary_op(OX_BINARY_OP_MULTIPLY, int_tuple({1}), small(0x20000000));
                            }),
                            &ox_type_MemoryError));

    // Each case supplies two item lists with the expected less-than and equal results; the table
    // is kept in seqtest rather than here.
    for (const auto &c : seqtest::kOrderCases) {
        seqtest::expect_order(int_tuple(c.x), int_tuple(c.y), c.lt, c.eq);
    }
    // Comparing with a list for equality simply answers false, while ordering the two raises, as
    // the next check shows.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, int_tuple({1}), list_of({small(1)})), ox_const_false);
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_LESS, int_tuple({1}), list_of({})); }),
                            &ox_type_TypeError));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(2), int_tuple({1, 2})), ox_const_true);
    EXPECT_FALSE(ox_obj_is_true(ox_const_empty_tuple));
    // Truth depends on the length alone: (0,) is true although its only item is false.
    EXPECT_TRUE(ox_obj_is_true(int_tuple({0})));
    EXPECT_EQ(ox_obj_len(int_tuple({4, 5, 6})), small(3));
}

TEST_F(VmTest, TupleSubscription) {
    ox_obj_t t = int_tuple({10, 20, 30, 40});
    EXPECT_EQ(get(t, small(0)), small(10));
    // A negative index counts from the end: -1 + 4 = 3, which holds 40. Index 4 is the first one
    // past the end and raises.
    EXPECT_EQ(get(t, small(-1)), small(40));
    EXPECT_RAISES(get(t, small(4)), "IndexError: index out of range");
    EXPECT_RAISES(get(t, str("a")), "TypeError: tuple indices must be integers, not str");
    EXPECT_EQ(repr(get(t, slice(1, 3))), "(20, 30)");
    // Slice bounds are clamped instead of raising: with four items, -100 becomes 0 and 100 becomes
    // 4, giving the whole tuple.
    EXPECT_EQ(repr(get(t, slice(-100, 100))), "(10, 20, 30, 40)");
    EXPECT_EQ(get(t, slice(3, 1)), ox_const_empty_tuple);
    EXPECT_EQ(get(t, slice(2, 2)), ox_const_empty_tuple);
    EXPECT_RAISES(get(t, slice(N, N, -1)), "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_RAISES(get(t, slice(N, N, 2)), "NotImplementedError: only slices with step=1 (aka None) are supported");
    // A zero step has its own ValueError, so it must be told apart from the merely unsupported
    // steps before the general step check rejects it.
    EXPECT_RAISES(get(t, slice(N, N, 0)), "ValueError: slice step cannot be zero");
    // The third argument selects the operation: a value means store and OX_OBJ_NULL means delete.
    // Each has its own message.
    EXPECT_RAISES(ox_obj_subscr(t, small(0), small(1)), "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_RAISES(ox_obj_subscr(t, small(0), OX_OBJ_NULL), "TypeError: 'tuple' object doesn't support item deletion");
}

TEST_F(VmTest, TupleHashIsSeedPlusItemHashes) {
    // With no items to add, the empty tuple's hash is the bare seed, which the next check uses as
    // its base instead of a fixed number.
    ox_obj_t h0 = hash(ox_const_empty_tuple);
    ASSERT_TRUE(ox_obj_is_small_int(h0));
    ox_int_t seed = ox_obj_small_int_value(h0);
    // A small int contributes its own value, so (1, 2) adds 1 + 2 = 3 to the seed. Addition
    // ignores order, which is why (2, 1) must hash the same.
    EXPECT_EQ(ox_obj_small_int_value(hash(int_tuple({1, 2}))), seed + 3);
    EXPECT_EQ(hash(int_tuple({1, 2})), hash(int_tuple({2, 1})));
    EXPECT_EQ(hash(tuple_of({str("ab"), small(1)})), hash(tuple_of({str("ab"), small(1)})));
    // Nested tuples and sums past the small-int range still give a small int.
    ox_obj_t big = int_tuple({OX_SMALL_INT_MAX, OX_SMALL_INT_MAX, OX_SMALL_INT_MAX});
    EXPECT_TRUE(ox_obj_is_small_int(hash(big)));
    EXPECT_TRUE(ox_obj_is_small_int(hash(tuple_of({big, big}))));
    // The unhashable item comes second, so the error must still get out after a first item has
    // been hashed.
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { hash(tuple_of({small(1), list_of({})})); }), &ox_type_TypeError));
}

TEST_F(VmTest, DeeplyNestedTuplesHashAndCompareUntilTheStackCheck) {
    // Two equal chains ((((1,),),),) 300 deep, built from the inside out,
    // against a stack limit a little above the current use.
    ox_obj_t deep[2] = {int_tuple({1}), int_tuple({1})};
    // The argument is read before the assignment replaces the slot, so each round wraps the
    // previous tuple. Starting from (1,), 300 rounds give 301 levels.
    for (int i = 0; i < 300; i++) {
        deep[0] = ox_obj_new_tuple(1, &deep[0]);
        deep[1] = ox_obj_new_tuple(1, &deep[1]);
    }
    // The limit belongs to the thread state and would outlast this test, so it is saved here and
    // put back after the loop.
    size_t old_limit = OX_STATE_THREAD(stack_limit);
    // The limit is set relative to the current use, leaving 2048 bytes. Spread over 301 levels
    // that is under 7 bytes each, so the recursion cannot finish and must meet the stack check.
    ox_stack_set_limit(ox_stack_usage() + 2048);
    // Case 0 hashes, case 1 tests equality and case 2 tests ordering; each recurses into the
    // nested items and must raise cleanly instead of overrunning the stack.
    for (int what = 0; what < 3; what++) {
        ox_obj_t exc = oxtest::catch_raise([&] {
            if (what == 0) {
                hash(deep[0]);
            } else {
                ox_binary_op(what == 1 ? OX_BINARY_OP_EQUAL : OX_BINARY_OP_LESS, deep[0], deep[1]);
            }
        });
        // catch_raise gives OX_OBJ_NULL when nothing was raised, which is turned into "none" to
        // keep it away from exc_text. EXPECT rather than ASSERT matters: a failed ASSERT would
        // return at once and leave the lowered limit in place.
        EXPECT_EQ(exc == OX_OBJ_NULL ? "none" : oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded")
            << "case " << what;
    }
    // Must come before the checks below, which walk the same chains and would raise under the
    // lowered limit.
    ox_stack_set_limit(old_limit);
    // Within the limit the chains are equal and hash alike.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, deep[0], deep[1]), ox_const_true);
    EXPECT_EQ(hash(deep[0]), hash(deep[1]));
}

TEST_F(VmTest, TupleCountAndIndex) {
    ox_obj_t t = tuple_of({small(1), str("a"), small(1), ox_const_none});
    EXPECT_EQ(call_method(t, "count", {small(1)}), small(2));
    EXPECT_EQ(call_method(t, "count", {str("a")}), small(1));
    EXPECT_EQ(call_method(t, "count", {small(5)}), small(0));
    EXPECT_EQ(call_method(t, "index", {ox_const_none}), small(3));
    EXPECT_EQ(call_method(t, "index", {small(1), small(1)}), small(2));
    // A start of -2 becomes 4 - 2 = 2 and the stop of 10 is clamped to the length, so the search
    // covers items 2 and 3. The start is inclusive, hence the match at 2.
    EXPECT_EQ(call_method(t, "index", {small(1), small(-2), small(10)}), small(2));
    // The stop is exclusive: from 1 up to 2 only 'a' is searched, and the 1 at index 2 is not
    // reached.
    EXPECT_RAISES(call_method(t, "index", {small(1), small(1), small(2)}), "ValueError: object not in sequence");
    EXPECT_RAISES(call_method(t, "index", {small(9)}), "ValueError: object not in sequence");
}

TEST_F(VmTest, TuplePrinting) {
    EXPECT_EQ(repr(ox_const_empty_tuple), "()");
    EXPECT_EQ(repr(int_tuple({1})), "(1,)");
    EXPECT_EQ(repr(tuple_of({small(1), str("a"), int_tuple({2})})), "(1, 'a', (2,))");
    // Items are printed in their repr form even when the tuple itself is printed as a str, so the
    // quotes stay.
    EXPECT_EQ(oxtest::print_to_string(tuple_of({str("a")}), PRINT_STR), "('a',)");
    ox_obj_t mixed = tuple_of({small(1), int_tuple({2}), ox_const_none});
    // JSON output uses brackets, has no trailing comma for a single item, and writes None as null.
    EXPECT_EQ(oxtest::print_to_string(mixed, PRINT_JSON), "[1, [2], null]");
    EXPECT_EQ(json(int_tuple({1, 2}), ","), "[1,2]");
    EXPECT_EQ(json(ox_const_empty_tuple, ","), "[]");
}

TEST_F(VmTest, TupleIterationAllocatesNothing) {
    // One pass adds 1 + 2 + 3 = 6, so 50 passes make 300.
    EXPECT_EQ(seqtest::sum_iterating_in_buffer(int_tuple({1, 2, 3}), 50), 300);
}

// ---- Named tuples ------------------------------------------------------------------------

TEST_F(VmTest, NamedTupleConstructionAndPrinting) {
    ox_obj_t P = namedtuple("P", str("x y"));
    EXPECT_EQ(repr(call(P, {small(1)}, {{"y", small(2)}})), "P(x=1, y=2)");
    EXPECT_EQ(repr(call(P, {small(1), small(2)})), "P(x=1, y=2)");
    // Keywords may come in any order; the values are stored and printed in field order.
    EXPECT_EQ(repr(call(P, {}, {{"y", small(2)}, {"x", str("a")}})), "P(x='a', y=2)");
    EXPECT_EQ(oxtest::print_to_string(call(P, {small(1), small(2)}), PRINT_STR), "P(x=1, y=2)");
    EXPECT_RAISES(call(P, {small(1)}), "TypeError: function takes 2 positional arguments but 1 were given");
    // Positional and keyword arguments are counted together, 2 + 1 = 3, and the count is checked
    // first, so the repeated x is not what gets reported.
    EXPECT_RAISES(call(P, {small(1), small(2)}, {{"x", small(3)}}),
                  "TypeError: function takes 2 positional arguments but 3 were given");
    // Here 1 + 1 matches the two fields, so the count check passes and the duplicate x is found
    // while the keywords are matched to fields.
    EXPECT_RAISES(call(P, {small(1)}, {{"x", small(2)}}), "TypeError: function got multiple values for argument 'x'");
    EXPECT_RAISES(call(P, {small(1)}, {{"z", small(2)}}), "TypeError: unexpected keyword argument 'z'");
    // The count is right again, but y is given twice and x not at all; the duplicate is the error
    // reported.
    EXPECT_RAISES(call(P, {}, {{"y", small(1)}, {"y", small(2)}}),
                  "TypeError: function got multiple values for argument 'y'");
}

TEST_F(VmTest, NamedTupleFieldParsing) {
    // Each row pairs a field specification with the printed instance. Runs of spaces, tabs and
    // newlines act as one separator, and those at either end produce no empty names.
    struct {
        ox_obj_t fields;
        const char *want;
    } cases[] = {
        {str("  a \t b\nc "), "T(a=1, b=2, c=3)"},
        {str("a,b c d"), "T(a,b=1, c=2, d=3)"},  // commas are part of names
        {list_of({str("p"), str("q"), str("r")}), "T(p=1, q=2, r=3)"},
        {tuple_of({str("u"), str("v"), str("w")}), "T(u=1, v=2, w=3)"},
    };
    for (const auto &c : cases) {
        ox_obj_t T = namedtuple("T", c.fields);
        EXPECT_EQ(repr(call(T, {small(1), small(2), small(3)})), c.want);
    }
    // No fields: an instance of the type, not the shared empty tuple.
    ox_obj_t E = namedtuple("E", str(" "));
    ox_obj_t e = call(E);
    EXPECT_EQ(repr(e), "E()");
    EXPECT_NE(e, ox_const_empty_tuple);
    EXPECT_EQ(ox_obj_get_type(e), static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(E)));
    EXPECT_EQ(ox_obj_len(e), small(0));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { namedtuple("F", list_of({small(1)})); }), &ox_type_TypeError));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { namedtuple("F", small(1)); }), &ox_type_TypeError));
}

TEST_F(VmTest, NamedTupleAttributesAndTupleBehaviour) {
    ox_obj_t P = namedtuple("P", str("x y"));
    ox_obj_t p = call(P, {small(1), small(2)});
    EXPECT_EQ(ox_load_attr(p, q("x")), small(1));
    EXPECT_EQ(ox_load_attr(p, q("y")), small(2));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_load_attr(p, q("z")); }), &ox_type_AttributeError));
    // No methods of its own (not even the tuple's).
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_load_attr(p, q("count")); }), &ox_type_AttributeError));
    EXPECT_RAISES(ox_store_attr(p, q("x"), small(5)), "AttributeError: can't set attribute");
    // A name that is not a field gives the same error as a real one: storing is refused whatever
    // the name.
    EXPECT_RAISES(ox_store_attr(p, q("w"), small(5)), "AttributeError: can't set attribute");
    // Storing OX_OBJ_NULL is a delete request and is refused in the same way. The load that
    // follows confirms that none of the three attempts changed x.
    EXPECT_RAISES(ox_store_attr(p, q("x"), OX_OBJ_NULL), "AttributeError: can't set attribute");
    EXPECT_EQ(ox_load_attr(p, q("x")), small(1));

    const ox_obj_type_t *type = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(P));
    EXPECT_STREQ(qstr_str(type->name), "P");
    EXPECT_TRUE(ox_obj_is_subclass_fast(P, oxtest::type_obj(&ox_type_tuple)));

    ox_obj_t plain = int_tuple({1, 2});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, p, plain), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, plain, p), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, plain, call(P, {small(1), small(3)})), ox_const_true);
    // p is a prefix of (1, 2, 0), and when all shared items are equal the shorter tuple is the
    // lesser.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, p, int_tuple({1, 2, 0})), ox_const_true);
    ox_obj_t sum = ox_binary_op(OX_BINARY_OP_ADD, plain, p);
    // Concatenation gives a plain tuple even with a named operand, since four items would not fit
    // a type with two fields.
    EXPECT_TRUE(ox_obj_is_exact_type(sum, &ox_type_tuple));
    EXPECT_EQ(repr(sum), "(1, 2, 1, 2)");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, p, plain)), "(1, 2, 1, 2)");
    // p and plain compare equal, so their hashes must agree or the two could not stand in for each
    // other as dictionary keys.
    EXPECT_EQ(hash(p), hash(plain));
    EXPECT_EQ(ox_obj_len(p), small(2));
    EXPECT_EQ(get(p, small(-1)), small(2));
    EXPECT_EQ(repr(get(p, slice(0, 1))), "(1,)");
    // Only an exact tuple is returned as it is; a named tuple has to be converted, or its type
    // would leak through tuple().
    ox_obj_t t = call(oxtest::type_obj(&ox_type_tuple), {p});
    EXPECT_TRUE(ox_obj_is_exact_type(t, &ox_type_tuple));
    EXPECT_EQ(repr(t), "(1, 2)");
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(p, &len, &items);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(items[1], small(2));
    // Two passes over 10 + 20 give 60.
    EXPECT_EQ(seqtest::sum_iterating_in_buffer(call(P, {small(10), small(20)}), 2), 60);
}

TEST_F(VmTest, NamedTupleReadsAListOfFieldsOnlyOnce) {
    // A finaliser that runs inside the first allocation empties the list
    // of field names: the type is made from the list as it then is.
    ox_obj_t fields = list_of({OX_OBJ_NEW_QSTR(q("x")), OX_OBJ_NEW_QSTR(q("y"))});
    // Armed only once the list is complete, because the next allocation triggers the callback and
    // it must fire inside the call below.
    oxtest::finalise_in_next_alloc(fields, [](ox_obj_t l) { ox_obj_list_clear(l); });
    ox_obj_t E = call(OX_OBJ_FROM_PTR(&ox_collections_namedtuple_obj), {OX_OBJ_NEW_QSTR(q("E")), fields});
    oxtest::finalise_disarm();
    // Exactly one run shows that the list really was emptied during this stretch, so the result
    // below tests what it is meant to.
    EXPECT_EQ(oxtest::finalise_runs, 1);
    // The call succeeds with no arguments only if the field count matches the emptied list. A
    // count of 2 read earlier would demand two values or reach for names that are gone.
    EXPECT_EQ(repr(call(E)), "E()");
}

// ---- Attribute tuples ----------------------------------------------------------------------

TEST_F(VmTest, AttributeTuples) {
    // Static storage keeps the names valid for as long as a tuple may refer to them. They are
    // assigned on every run, as a static initialiser would run only once.
    static qstr fields[2];
    fields[0] = q("sysname");
    fields[1] = q("release");
    ox_obj_t items[2] = {str("fern"), small(7)};
    ox_obj_t a = ox_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(repr(a), "(sysname='fern', release=7)");
    // JSON has no place for the field names, so the output is a plain array of the values.
    EXPECT_EQ(oxtest::print_to_string(a, PRINT_JSON), "[\"fern\", 7]");
    EXPECT_EQ(ox_load_attr(a, q("release")), small(7));
    EXPECT_EQ(ox_load_attr(a, q("sysname")), items[0]);
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_load_attr(a, q("machine")); }), &ox_type_AttributeError));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_store_attr(a, q("release"), small(1)); }),
                            &ox_type_AttributeError));
    // Unlike a namedtuple() type, which carries its own name, an attribute tuple reports itself as
    // "tuple".
    EXPECT_STREQ(ox_obj_get_type_str(a), "tuple");
    // Otherwise a tuple: length, items, methods, comparison, concatenation.
    EXPECT_EQ(ox_obj_len(a), small(2));
    EXPECT_EQ(get(a, small(1)), small(7));
    EXPECT_EQ(call_method(a, "index", {small(7)}), small(1));
    EXPECT_EQ(call_method(a, "count", {small(7)}), small(1));
    ox_obj_t plain = tuple_of({str("fern"), small(7)});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, a, plain), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, plain, a), ox_const_true);
    EXPECT_EQ(hash(a), hash(plain));
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, plain, a)), "('fern', 7, 'fern', 7)");
    size_t len;
    ox_obj_t *arr;
    ox_obj_get_array(a, &len, &arr);
    EXPECT_EQ(len, 2u);
    size_t n = 0;
    // The iterator may be built inside this buffer, so the buffer has to stay in scope until the
    // loop has finished.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(a, &iter_buf);
    while (ox_iternext(iter) != OX_OBJ_STOP_ITERATION) n++;
    EXPECT_EQ(n, 2u);  // the hidden field-name slot is not an item
    // With a count of zero there are no items to read, so a null item pointer is acceptable, and
    // the result prints like an ordinary empty tuple.
    ox_obj_t empty = ox_obj_new_attrtuple(fields, 0, nullptr);
    EXPECT_EQ(repr(empty), "()");
    EXPECT_EQ(ox_obj_len(empty), small(0));
}
