// The iterator objects: enumerate, zip, map, filter, reversed (with and
// without __reversed__), the __getitem__ iterator, and the polymorphic
// iterators with and without a finaliser.
#include <gtest/gtest.h>

#include <string>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::heap_used;
using oxtest::list_of;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::tuple_of;
using oxtest::type_obj;
using oxtest::VmTest;

namespace {

// The items of an iterable, as list(iterable) prints them.
std::string items(ox_obj_t iterable) { return repr(call(type_obj(&ox_type_list), {iterable})); }

// Goes through the runtime's operator dispatch, so unsupported operand types raise the TypeError
// that the map test expects, here for 'str' and 'int'.
ox_obj_t test_pow(ox_obj_t a, ox_obj_t b) { return ox_binary_op(OX_BINARY_OP_POWER, a, b); }
OX_DEFINE_CONST_FUN_OBJ_2(test_pow_obj, test_pow);

// Folds the arguments from left to right, starting at 0. It takes a variable number of them, so
// one function can serve map with five iterators.
ox_obj_t test_sum(size_t n, const ox_obj_t *args) {
    ox_obj_t total = small(0);
    for (size_t i = 0; i < n; i++) {
        total = ox_binary_op(OX_BINARY_OP_ADD, total, args[i]);
    }
    return total;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(test_sum_obj, 0, test_sum);

// Reads the argument as a small int without checking its type, so callers must pass small ints.
ox_obj_t test_is_odd(ox_obj_t a) { return ox_obj_new_bool(ox_obj_small_int_value(a) & 1); }
OX_DEFINE_CONST_FUN_OBJ_1(test_is_odd_obj, test_is_odd);

// Takes the address as an untyped pointer, so one helper serves function objects of any arity. The
// cast drops const just to fit the object representation; nothing here writes through it.
ox_obj_t fun(const void *f) { return OX_OBJ_FROM_PTR(const_cast<void *>(f)); }

// ---- An object iterated through __getitem__ ------------------------------------
// seq[i] is i * 10 below limit; at limit it raises the configured error.
enum class GetitemEnd { INDEX_ERROR, STOP_ITERATION, VALUE_ERROR };
// The base must stay the first member, because the object pointer is cast straight to this struct.
// The limit may be changed after creation, and one test does so to let an ended iterator go on.
struct getitem_seq_t {
    ox_obj_base_t base;
    ox_int_t limit;
    GetitemEnd end;
};

// The product is computed in long long because it can exceed the machine word: index 1073741822
// gives 10737418220, which is returned as a long int. Just the upper small-int bound is tested,
// which suffices for indexes that count up from 0.
ox_obj_t getitem_seq_getitem(ox_obj_t self_in, ox_obj_t index) {
    auto self = static_cast<getitem_seq_t *>(OX_OBJ_TO_PTR(self_in));
    ox_int_t i = ox_obj_get_int(index);
    if (i < self->limit) {
        long long v = i * 10LL;
        return v <= OX_SMALL_INT_MAX ? small(static_cast<ox_int_t>(v)) : ox_obj_new_int_from_ll(v);
    }
    // The first two cases have no break, since the raise calls don't return. VALUE_ERROR leaves
    // the switch for the raise below, which also ends the function without a return value.
    switch (self->end) {
        case GetitemEnd::INDEX_ERROR:
            ox_raise_IndexError(OX_ERROR_TEXT("past the end"));
        case GetitemEnd::STOP_ITERATION:
            ox_raise_StopIteration(OX_OBJ_NULL);
        case GetitemEnd::VALUE_ERROR:
            break;
    }
    ox_raise_ValueError(OX_ERROR_TEXT("bad item"));
}
OX_DEFINE_CONST_FUN_OBJ_2(getitem_seq_getitem_obj, getitem_seq_getitem);
const ox_rom_map_elem_t getitem_seq_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&getitem_seq_getitem_obj)},
};
OX_DEFINE_CONST_DICT(getitem_seq_locals_dict, getitem_seq_locals_table);

}  // namespace

// The type sets no iteration or subscription slot, just the locals dict. Iterating it therefore
// depends on finding __getitem__ by name, which is the path under test.
OX_DEFINE_CONST_OBJ_TYPE(test_type_getitem_seq, OX_QSTR_object, OX_TYPE_FLAG_NONE, locals_dict,
                         &getitem_seq_locals_dict);

namespace {

// The limit is exclusive: 3 gives items for the indexes 0, 1 and 2, and the configured error at
// index 3. A limit of 0 fails at the first call.
ox_obj_t new_getitem_seq(ox_int_t limit, GetitemEnd end) {
    auto o = ox_obj_malloc(getitem_seq_t, &test_type_getitem_seq);
    o->limit = limit;
    o->end = end;
    return OX_OBJ_FROM_PTR(o);
}

// ---- Sequences for reversed --------------------------------------------------------
// A sequence of n items i * 10 through len and subscription that counts
// how often its length is asked.
struct counted_seq_t {
    // Both sequence types below share this layout, so the tests can read len_calls from either one
    // with the same cast.
    ox_obj_base_t base;
    ox_int_t n;
    int len_calls;
};

// Answers the length request alone and returns OX_OBJ_NULL for any other operator. The count goes
// up here, so a length taken again during iteration would show in the test.
ox_obj_t counted_seq_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto self = static_cast<counted_seq_t *>(OX_OBJ_TO_PTR(self_in));
    if (op == OX_UNARY_OP_LEN) {
        self->len_calls++;
        return small(self->n);
    }
    return OX_OBJ_NULL;
}

// A value of OX_OBJ_SENTINEL marks a read; stores and deletes are turned down with OX_OBJ_NULL.
// The index isn't checked against n, so the caller must keep to 0..n-1.
ox_obj_t counted_seq_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    (void)self_in;
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;
    }
    return small(ox_obj_small_int_value(index) * 10);
}

// A sequence whose __reversed__ gives the tuple ('reversed', self).
ox_obj_t own_reversed(ox_obj_t self_in) { return tuple_of({str("reversed"), self_in}); }
OX_DEFINE_CONST_FUN_OBJ_1(own_reversed_obj, own_reversed);
const ox_rom_map_elem_t own_reversed_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___reversed__), OX_ROM_PTR(&own_reversed_obj)},
};
OX_DEFINE_CONST_DICT(own_reversed_locals_dict, own_reversed_locals_table);

}  // namespace

// Has length and subscription but no __reversed__, so reversed has to fetch the items by index.
OX_DEFINE_CONST_OBJ_TYPE(test_type_counted_seq, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, counted_seq_unary_op,
                         subscr, counted_seq_subscr);
// Offers the same slots and __reversed__ as well. Either way would work, so len_calls staying at 0
// shows which one was taken.
OX_DEFINE_CONST_OBJ_TYPE(test_type_own_reversed, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, counted_seq_unary_op,
                         subscr, counted_seq_subscr, locals_dict, &own_reversed_locals_dict);

namespace {

// The type argument decides whether the object has __reversed__; the fields are the same for both.
// The counter starts at 0 so that a test can compare the exact number of calls.
ox_obj_t new_counted_seq(const ox_obj_type_t *type, ox_int_t n) {
    auto o = ox_obj_malloc(counted_seq_t, type);
    o->n = n;
    o->len_calls = 0;
    return OX_OBJ_FROM_PTR(o);
}

// ---- Polymorphic iterators -----------------------------------------------------------
struct countdown_it_t {
    // This base holds the iternext and finaliser pointers through which the shared type reaches
    // the functions below. It comes first so that the object pointer can be cast to either struct.
    ox_obj_polymorph_iter_with_finaliser_t base;
    ox_int_t left;
};
// Kept outside the object so that it can still be read after the VM has stopped and the iterator
// is gone. The tests share it, so each one that checks it sets it to 0 first.
int finalised = 0;

// The value before the decrement is returned: 3 gives 3, 2, 1 and then the stop marker. At 0 or
// below nothing changes, so further calls keep stopping.
ox_obj_t countdown_iternext(ox_obj_t self_in) {
    auto self = static_cast<countdown_it_t *>(OX_OBJ_TO_PTR(self_in));
    return self->left > 0 ? small(self->left--) : OX_OBJ_STOP_ITERATION;
}
// Sets left to -1, a value that counting down never reaches, so a finalised iterator can be told
// from one that merely ran out.
ox_obj_t countdown_finalise(ox_obj_t self_in) {
    static_cast<countdown_it_t *>(OX_OBJ_TO_PTR(self_in))->left = -1;
    finalised++;
    return ox_const_none;
}

__attribute__((noinline)) countdown_it_t *new_countdown(ox_int_t n) {
    // Nothing allocates between this call and the last assignment, so no allocation can set off a
    // collection while the finaliser pointer is still unset.
    auto o = ox_obj_malloc_with_finaliser(countdown_it_t, &ox_type_polymorph_iter_with_finaliser);
    o->base.iternext = countdown_iternext;
    o->base.finaliser = countdown_finalise;
    o->left = n;
    return o;
}

// The pointer is dropped at once, leaving the object unreachable. Without inlining, it lives in
// this function's frame and not in the test's.
__attribute__((noinline)) void make_unreachable_countdown() { (void)new_countdown(3); }

}  // namespace

TEST_F(VmTest, EnumerateCountsFromStart) {
    ox_obj_t enumerate = type_obj(&ox_type_enumerate);
    ox_obj_t ab = str("ab");
    EXPECT_EQ(items(call(enumerate, {ab, small(5)})), "[(5, 'a'), (6, 'b')]");
    EXPECT_EQ(items(call(enumerate, {ab}, {{"start", small(5)}})), "[(5, 'a'), (6, 'b')]");
    EXPECT_EQ(items(call(enumerate, {}, {{"iterable", ab}})), "[(0, 'a'), (1, 'b')]");
    EXPECT_EQ(items(call(enumerate, {tuple_of({small(7), small(8)})})), "[(0, 7), (1, 8)]");
    EXPECT_EQ(items(call(enumerate, {ox_const_empty_tuple, small(3)})), "[]");
    // A negative start is accepted and the count passes through zero.
    EXPECT_EQ(items(call(enumerate, {ab, small(-1)})), "[(-1, 'a'), (0, 'b')]");
    EXPECT_RAISES(call(enumerate), "TypeError: 'iterable' argument required");
    EXPECT_RAISES(call(enumerate, {ab, str("x")}), "TypeError: can't convert str to int");
    EXPECT_RAISES(call(enumerate, {ab, small(1), small(2)}), "TypeError: extra positional arguments given");
    EXPECT_RAISES(call(enumerate, {ab}, {{"begin", small(1)}}), "TypeError: unexpected keyword argument 'begin'");
    // The error comes from making the enumerate object, before any item is asked for.
    EXPECT_RAISES(call(enumerate, {small(3)}), "TypeError: 'int' object isn't iterable");
}

// The count leaves the small-int range and then the machine word without
// wrapping.
TEST_F(VmTest, EnumerateCountsPastTheMachineWord) {
    ox_obj_t enumerate = type_obj(&ox_type_enumerate);
    // The largest small int is 2**30 - 1, so the first number fits and the second, 1073741824, is
    // already a long int.
    EXPECT_EQ(items(call(enumerate, {str("abc"), small(OX_SMALL_INT_MAX)})),
              "[(1073741823, 'a'), (1073741824, 'b'), (1073741825, 'c')]");
    // The start is the largest signed 32-bit value, 2**31 - 1; adding one in a machine word would
    // give a negative number.
    EXPECT_EQ(items(call(enumerate, {str("ab"), ox_obj_new_int(2147483647)})),
              "[(2147483647, 'a'), (2147483648, 'b')]");
    // The start lies one below the small-int range, so this count crosses the boundary in the
    // other direction, from a long int to -2**30.
    EXPECT_EQ(items(call(enumerate, {str("ab"), ox_obj_new_int(-1073741825)})),
              "[(-1073741825, 'a'), (-1073741824, 'b')]");
}

TEST_F(VmTest, ZipStopsAtTheFirstExhaustedIterator) {
    ox_obj_t zip = type_obj(&ox_type_zip);
    ox_obj_t one_two = list_of({small(1), small(2)});
    // The empty iterable is last, so the first step takes an item from both others before it finds
    // the end, and no partial tuple may come out.
    EXPECT_EQ(items(call(zip, {one_two, str("ab"), ox_const_empty_tuple})), "[]");
    // With no iterators nothing could ever run out, so zip must end at once instead of giving
    // empty tuples for ever.
    EXPECT_EQ(items(call(zip)), "[]");
    EXPECT_EQ(items(call(zip, {one_two, str("abc")})), "[(1, 'a'), (2, 'b')]");
    EXPECT_EQ(items(call(zip, {str("abc")})), "[('a',), ('b',), ('c',)]");
    EXPECT_RAISES(call(zip, {one_two, small(1)}), "TypeError: 'int' object isn't iterable");
    // The item already taken from an earlier iterator in the last step is
    // dropped.
    ox_obj_t it = ox_getiter(tuple_of({small(1), small(2), small(3)}), nullptr);
    // The first step pairs 1 with 9. The second takes 2 from the shared iterator, then finds the
    // other one empty, so 3 is what remains.
    EXPECT_EQ(items(call(zip, {it, tuple_of({small(9)})})), "[(1, 9)]");
    EXPECT_EQ(repr(ox_iternext(it)), "3");
    // The tuple is made only once the first iterator gives an item, so an
    // exhausted zip allocates nothing.
    ox_obj_t done = call(zip, {ox_const_empty_tuple, one_two});
    // Measured after zip has been built, so that the difference covers the two steps alone.
    size_t before = heap_used();
    EXPECT_EQ(ox_iternext(done), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(ox_iternext(done), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(heap_used(), before);
}

TEST_F(VmTest, MapCallsTheFunctionWithOneItemOfEach) {
    ox_obj_t map = type_obj(&ox_type_map);
    // The first step computes 2 ** 2. The second takes 3 but finds no exponent, so the function
    // isn't called again.
    EXPECT_EQ(items(call(map, {fun(&test_pow_obj), list_of({small(2), small(3)}), list_of({small(2)})})), "[4]");
    EXPECT_EQ(items(call(map, {fun(&test_is_odd_obj), tuple_of({small(1), small(2)})})), "[True, False]");
    EXPECT_EQ(items(call(map, {fun(&test_pow_obj), ox_const_empty_tuple, tuple_of({small(1)})})), "[]");
    // More iterators than the arguments kept on the C stack.
    ox_obj_t cols[5];
    // Column i holds 10**i and twice that, so each iterator owns one decimal digit of the sum. A
    // column missed or used twice would show as a wrong digit in 11111 or 22222.
    for (int i = 0; i < 5; i++) {
        ox_int_t unit = 1;
        for (int k = 0; k < i; k++) {
            unit *= 10;
        }
        cols[i] = tuple_of({small(unit), small(2 * unit)});
    }
    EXPECT_EQ(items(call(map, {fun(&test_sum_obj), cols[0], cols[1], cols[2], cols[3], cols[4]})),
              "[11111, 22222]");
    // ...and the last of them running out first, midway through a step.
    EXPECT_EQ(items(call(map, {fun(&test_sum_obj), cols[4], cols[3], cols[2], cols[1], tuple_of({small(5)})})),
              "[11115]");
    EXPECT_RAISES(call(map, {fun(&test_pow_obj)}), "TypeError: function missing 1 required positional arguments");
    EXPECT_RAISES(call(map, {fun(&test_pow_obj), small(1)}), "TypeError: 'int' object isn't iterable");
    // Errors of the function propagate.
    EXPECT_RAISES(items(call(map, {fun(&test_pow_obj), tuple_of({str("a")}), tuple_of({small(2)})})),
                  "TypeError: unsupported types for __pow__: 'str', 'int'");
    ox_obj_t it = ox_getiter(tuple_of({small(1), small(2), small(3)}), nullptr);
    // 1 ** 2 is the one result. As with zip, the next step uses up the 2 before the exponents end,
    // leaving 3.
    EXPECT_EQ(items(call(map, {fun(&test_pow_obj), it, tuple_of({small(2)})})), "[1]");
    EXPECT_EQ(repr(ox_iternext(it)), "3");
}

TEST_F(VmTest, FilterKeepsTheItemsThatTestTrue) {
    ox_obj_t filter = type_obj(&ox_type_filter);
    ox_obj_t mixed = list_of({small(0), small(1), str(""), str("a")});
    // With None in place of a function, the truth of the item itself decides, so 0 and the empty
    // string are dropped.
    EXPECT_EQ(items(call(filter, {ox_const_none, mixed})), "[1, 'a']");
    EXPECT_EQ(items(call(filter, {fun(&test_is_odd_obj), tuple_of({small(1), small(2), small(3), small(4)})})),
              "[1, 3]");
    // No item passes, so a single step has to skip all three and then report the end.
    EXPECT_EQ(items(call(filter, {ox_const_none, tuple_of({small(0), ox_const_false, ox_const_none})})), "[]");
    EXPECT_RAISES(call(filter, {ox_const_none}), "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_RAISES(call(filter, {ox_const_none, small(3)}), "TypeError: 'int' object isn't iterable");
}

TEST_F(VmTest, ReversedFetchesFromTheEndOrUsesDunderReversed) {
    ox_obj_t reversed = type_obj(&ox_type_reversed);
    EXPECT_EQ(items(call(reversed, {list_of({small(1), small(2), small(3)})})), "[3, 2, 1]");
    EXPECT_EQ(items(call(reversed, {tuple_of({small(1), small(2)})})), "[2, 1]");
    EXPECT_EQ(items(call(reversed, {ox_const_empty_tuple})), "[]");
    // The range holds 0, 3, 6 and 9, so the reversal must start from the last item and not from
    // the bound 10.
    EXPECT_EQ(items(call(reversed, {ox_obj_new_range(0, 10, 3)})), "[9, 6, 3, 0]");
    // The length is taken once, when reversed is made.
    ox_obj_t seq = new_counted_seq(&test_type_counted_seq, 3);
    ox_obj_t rev = call(reversed, {seq});
    EXPECT_EQ(ox_getiter(rev, nullptr), rev);
    EXPECT_EQ(items(rev), "[20, 10, 0]");
    // Once index 0 has been given, the iterator stays exhausted and doesn't start over.
    EXPECT_EQ(items(rev), "[]");
    EXPECT_EQ(static_cast<counted_seq_t *>(OX_OBJ_TO_PTR(seq))->len_calls, 1);
    // __reversed__ decides when there is one; its result is returned as is.
    ox_obj_t own = new_counted_seq(&test_type_own_reversed, 3);
    ox_obj_t result = call(reversed, {own});
    EXPECT_TRUE(ox_obj_is_exact_type(result, &ox_type_tuple));
    EXPECT_EQ(repr(ox_obj_subscr(result, small(0), OX_OBJ_SENTINEL)), "'reversed'");
    EXPECT_EQ(static_cast<counted_seq_t *>(OX_OBJ_TO_PTR(own))->len_calls, 0);
    // A range longer than the signed machine word counts: its length is a
    // long int, and the items come from its far end.
    ox_obj_t wide = call(type_obj(&ox_type_range), {ox_obj_new_int(-2147483647), ox_obj_new_int(2147483647)});
    ox_obj_t rev_wide = call(reversed, {wide});
    EXPECT_EQ(repr(ox_iternext(rev_wide)), "2147483646");
    EXPECT_EQ(repr(ox_iternext(rev_wide)), "2147483645");
    EXPECT_RAISES(call(reversed, {small(5)}), "TypeError: object of type 'int' has no len()");
    EXPECT_RAISES(call(reversed), "TypeError: function takes 1 positional arguments but 0 were given");
}

TEST_F(VmTest, GetitemIteratorEndsAtIndexErrorOrStopIteration) {
    struct Case {
        GetitemEnd end;
        const char *items;
        const char *error;
    };
    // Each row sets either items or error and leaves the other null; the null error selects the
    // comparison in the loop.
    const Case cases[] = {
        {GetitemEnd::INDEX_ERROR, "[0, 10, 20]", nullptr},
        {GetitemEnd::STOP_ITERATION, "[0, 10, 20]", nullptr},
        {GetitemEnd::VALUE_ERROR, nullptr, "ValueError: bad item"},
    };
    for (const Case &c : cases) {
        ox_obj_t seq = new_getitem_seq(3, c.end);
        if (c.error == nullptr) {
            EXPECT_EQ(items(seq), c.items);
        } else {
            EXPECT_RAISES(items(seq), c.error);
        }
    }
    EXPECT_EQ(items(new_getitem_seq(0, GetitemEnd::INDEX_ERROR)), "[]");
    // Built in the caller's buffer; it allocates nothing of its own (the
    // error that ends it is the sequence's).
    ox_obj_t seq = new_getitem_seq(50, GetitemEnd::INDEX_ERROR);
    ox_obj_iter_buf_t buf;
    size_t before = heap_used();
    ox_obj_t it = ox_getiter(seq, &buf);
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
    ox_int_t sum = 0;
    for (int i = 0; i < 50; i++) {
        sum += ox_obj_small_int_value(ox_iternext(it));
    }
    // The items are ten times the indexes 0 to 49, which makes 12250.
    EXPECT_EQ(sum, 10 * 49 * 50 / 2);
    // Checked before the step that ends the iteration, because that step makes the sequence raise
    // an error, which may use the heap.
    EXPECT_EQ(heap_used(), before);
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // Without a buffer it is a heap object; the constructor serves callers
    // holding a method pair.
    ox_obj_t pair[2];
    ox_load_method(seq, OX_QSTR___getitem__, pair);
    ox_obj_t heap_it = ox_obj_new_getitem_iter(pair, nullptr);
    EXPECT_TRUE(ox_obj_is_exact_type(heap_it, &ox_type_getitem_iter));
    EXPECT_EQ(repr(ox_iternext(heap_it)), "0");
    EXPECT_EQ(repr(ox_iternext(heap_it)), "10");
}

// Past the small-int range the index goes on as a long int instead of
// wrapping to -2**30.
TEST_F(VmTest, GetitemIteratorIndexLeavesTheSmallIntRange) {
    ox_obj_t seq = new_getitem_seq(OX_SMALL_INT_MAX, GetitemEnd::INDEX_ERROR);
    ox_obj_t pair[2];
    ox_load_method(seq, OX_QSTR___getitem__, pair);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_obj_new_getitem_iter(pair, &buf);
    auto rec = static_cast<ox_obj_getitem_iter_t *>(OX_OBJ_TO_PTR(it));
    // args[2] holds the next index. Setting it directly avoids about a billion steps to get near
    // the boundary.
    rec->args[2] = small(OX_SMALL_INT_MAX - 1);
    EXPECT_EQ(repr(ox_iternext(it)), "10737418220");
    EXPECT_TRUE(ox_obj_equal(rec->args[2], small(OX_SMALL_INT_MAX)));
    // The call at 2**30 - 1 reaches the limit and ends the iteration...
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // ...and a successful one moves the index on to 2**30 as a long int.
    static_cast<getitem_seq_t *>(OX_OBJ_TO_PTR(seq))->limit = OX_SMALL_INT_MAX + 1;
    EXPECT_EQ(repr(ox_iternext(it)), "10737418230");
    EXPECT_EQ(repr(rec->args[2]), "1073741824");
}

TEST_F(VmTest, IteratorTypesAreTheirOwnIterators) {
    struct Case {
        const ox_obj_type_t *type;
        const char *name;
    };
    const Case cases[] = {
        {&ox_type_enumerate, "enumerate"},
        {&ox_type_zip, "zip"},
        {&ox_type_map, "map"},
        {&ox_type_filter, "filter"},
        {&ox_type_reversed, "reversed"},
        {&ox_type_range_it, "iterator"},
        {&ox_type_getitem_iter, "iterator"},
        {&ox_type_polymorph_iter, "iterator"},
        {&ox_type_polymorph_iter_with_finaliser, "iterator"},
    };
    for (const Case &c : cases) {
        // The flag tells the runtime that such an object is its own iterator; the zip at the end
        // of the test confirms it, as it comes back itself and the offered buffer isn't used.
        EXPECT_TRUE(c.type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) << c.name;
        EXPECT_STREQ(qstr_str(c.type->name), c.name);
    }
    ox_obj_t z = call(type_obj(&ox_type_zip), {ox_const_empty_tuple});
    ox_obj_iter_buf_t buf;
    EXPECT_EQ(ox_getiter(z, &buf), z);
}

TEST_F(VmTest, PolymorphIteratorWithFinaliser) {
    countdown_it_t *it = new_countdown(3);
    ox_obj_t o = OX_OBJ_FROM_PTR(it);
    EXPECT_EQ(ox_getiter(o, nullptr), o);
    EXPECT_EQ(items(o), "[3, 2, 1]");
    // __del__ is how the collector reaches the finaliser.
    finalised = 0;
    EXPECT_EQ(oxtest::call_method(o, "__del__"), ox_const_none);
    EXPECT_EQ(finalised, 1);
    // Listing the items left 0 here, so -1 shows that the finaliser ran on this very object.
    EXPECT_EQ(it->left, -1);
    // The plain polymorphic iterator has no __del__.
    ox_obj_t dest[2];
    ox_obj_t plain = ox_getiter(tuple_of({small(1)}), nullptr);
    // The maybe form reports a missing method by leaving dest[0] null instead of raising, so
    // absence can be checked directly.
    ox_load_method_maybe(plain, OX_QSTR___del__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
}

// The collector runs the finaliser of an unreachable iterator (here at the
// VM's end, where every object is unreachable).
TEST(PolymorphIterFinaliser, RunsWhenTheIteratorIsCollected) {
    // The test starts and stops the VM itself instead of using the fixture, because the count has
    // to be checked after the shutdown.
    oxtest::vm_start();
    // Reset after the VM has started and before the iterator is made, so that finalisers run by
    // earlier tests don't count.
    finalised = 0;
    make_unreachable_countdown();
    oxtest::vm_stop();
    EXPECT_EQ(finalised, 1);
}
