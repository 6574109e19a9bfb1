// The list type: storage figures (growth, halving, clearing), the methods,
// sorting, operators, subscription and slice assignment, printing, list(),
// iteration without allocation, the exact-list rule of array access, and
// lists changed by user code while a method is working on them: by item
// comparisons, key functions, index conversions, and finalisers that run
// inside an allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/seq_test_support.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::call_method;
using oxtest::list_of;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::VmTest;
using seqtest::get;
using seqtest::int_list;
using seqtest::json;
using seqtest::N;
using seqtest::raises_type;
using seqtest::slice;

extern const ox_obj_type_t hostile_type;
extern const ox_obj_type_t growing_index_type;
extern const ox_obj_type_t sub_list_type;

namespace {

ox_obj_list_t *rec(ox_obj_t l) { return static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(l)); }
// Every slot past len must be null, so the collector keeps nothing alive.
void expect_tail_clear(ox_obj_t l) {
    for (size_t i = rec(l)->len; i < rec(l)->alloc; i++) {
        EXPECT_EQ(rec(l)->items[i], OX_OBJ_NULL) << "slot " << i;
    }
}

// The list that the hostile callables below change.
ox_obj_t g_victim;

ox_obj_t key_clear(ox_obj_t x) {
    ox_obj_list_clear(g_victim);
    return x;
}
OX_DEFINE_CONST_FUN_OBJ_1(key_clear_obj, key_clear);

ox_obj_t key_append(ox_obj_t x) {
    ox_obj_list_append(g_victim, small(99));
    return x;
}
OX_DEFINE_CONST_FUN_OBJ_1(key_append_obj, key_append);

ox_obj_t key_negate(ox_obj_t x) { return ox_unary_op(OX_UNARY_OP_NEGATIVE, x); }
OX_DEFINE_CONST_FUN_OBJ_1(key_negate_obj, key_negate);

// A value whose equality test and printing empty the victim list, as a
// user __eq__ or __repr__ may. Its equality answer is g_hostile_equal:
// True lets a comparison or count go on past it, False a search.
bool g_hostile_equal = true;
ox_obj_t hostile_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    (void)lhs;
    (void)rhs;
    if (op == OX_BINARY_OP_EQUAL) {
        ox_obj_list_clear(g_victim);
        return ox_obj_new_bool(g_hostile_equal);
    }
    return OX_OBJ_NULL;
}
void hostile_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    (void)o;
    (void)kind;
    ox_obj_list_clear(g_victim);
    ox_print_str(print, "H");
}

// Converting it to an index empties the victim list, as a user __index__
// may, and gives 1.
ox_obj_t hostile_unary_op(ox_unary_op_t op, ox_obj_t o) {
    (void)o;
    if (op == OX_UNARY_OP_INT_MAYBE) {
        ox_obj_list_clear(g_victim);
        return small(1);
    }
    return OX_OBJ_NULL;
}

ox_obj_t hostile() {
    return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &hostile_type));
}

// Converting it to an index appends 0 to the victim list and gives 1;
// g_index_calls counts the conversions.
int g_index_calls;
ox_obj_t growing_index_unary_op(ox_unary_op_t op, ox_obj_t o) {
    (void)o;
    if (op == OX_UNARY_OP_INT_MAYBE) {
        g_index_calls++;
        ox_obj_list_append(g_victim, small(0));
        return small(1);
    }
    return OX_OBJ_NULL;
}
ox_obj_t growing_index() { return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &growing_index_type)); }

// Finaliser actions (oxtest::finalise_in_next_alloc): what a user __del__
// running inside an allocation may do to a reachable list.
void clear_target(ox_obj_t l) { ox_obj_list_clear(l); }
void append_ten_to_target(ox_obj_t l) {
    for (int i = 0; i < 10; i++) {
        ox_obj_list_append(l, small(9));
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(hostile_type, OX_QSTR_object, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, print, hostile_print,
                         unary_op, hostile_unary_op, binary_op, hostile_binary_op);
OX_DEFINE_CONST_OBJ_TYPE(growing_index_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, growing_index_unary_op);
// A native type deriving from list whose records have the list layout.
OX_DEFINE_CONST_OBJ_TYPE(sub_list_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, parent, &ox_type_list);

// ---- Storage ------------------------------------------------------------------------

TEST_F(VmTest, ListAllocationDoublesOnAppendAndHalvesOnPop) {
    EXPECT_EQ(rec(ox_obj_new_list(0, nullptr))->alloc, 4u);
    EXPECT_EQ(rec(ox_obj_new_list(2, nullptr))->alloc, 4u);
    EXPECT_EQ(rec(ox_obj_new_list(10, nullptr))->alloc, 10u);

    ox_obj_t l = ox_obj_new_list(0, nullptr);
    // Capacity after each of 17 appends: 4 until the 5th, then 8, 16, 32.
    for (ox_int_t i = 1; i <= 17; i++) {
        ox_obj_list_append(l, small(i));
        size_t want = i <= 4 ? 4 : i <= 8 ? 8 : i <= 16 ? 16 : 32;
        EXPECT_EQ(rec(l)->alloc, want) << "after append " << i;
        expect_tail_clear(l);
    }
    // Pops: halve when fewer than half the slots stay used, never below 4.
    struct {
        size_t len_after, alloc_after;
    } pops[] = {{16, 32}, {15, 16}, {8, 16}, {7, 8}, {4, 8}, {3, 4}, {1, 4}, {0, 4}};
    for (const auto &p : pops) {
        while (rec(l)->len > p.len_after) {
            call_method(l, "pop");
        }
        EXPECT_EQ(rec(l)->alloc, p.alloc_after) << "at len " << p.len_after;
        expect_tail_clear(l);
    }
    // A capacity that is not a power of two never halves below 4 slots.
    ox_obj_t odd = int_list({1, 2, 3, 4, 5});
    ox_obj_t five = ox_obj_new_list(5, rec(odd)->items);
    ASSERT_EQ(rec(five)->alloc, 5u);
    call_method(five, "pop");
    call_method(five, "pop");
    call_method(five, "pop");
    EXPECT_EQ(rec(five)->len, 2u);
    EXPECT_EQ(rec(five)->alloc, 4u);
    EXPECT_EQ(repr(five), "[1, 2]");
}

TEST_F(VmTest, ListExtendAndClearCapacities) {
    ox_obj_t l = int_list({1, 2, 3});
    call_method(l, "extend", {int_list({4, 5, 6, 7, 8})});
    EXPECT_EQ(rec(l)->alloc, 12u);  // len + other_len + 4, in one step
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 5, 6, 7, 8]");
    expect_tail_clear(l);
    // Other iterables are appended item by item (doubling).
    ox_obj_t t = ox_obj_new_tuple(5, rec(int_list({9, 10, 11, 12, 13}))->items);
    call_method(l, "extend", {t});
    EXPECT_EQ(rec(l)->alloc, 24u);
    EXPECT_EQ(rec(l)->len, 13u);
    expect_tail_clear(l);
    call_method(l, "clear");
    EXPECT_EQ(rec(l)->len, 0u);
    EXPECT_EQ(rec(l)->alloc, 4u);
    expect_tail_clear(l);
    EXPECT_EQ(repr(l), "[]");
}

TEST_F(VmTest, ListGrowthFailureKeepsContents) {
    const size_t n = 64;
    ox_obj_t l = ox_obj_new_list(n, nullptr);
    for (size_t i = 0; i < n; i++) rec(l)->items[i] = small(static_cast<ox_int_t>(i));
    // What the growths use is made first: only the growth itself fails.
    ox_obj_t where = slice(0, 0);
    ox_obj_t pair = seqtest::int_tuple({7, 8});
    // Fill the heap: a chain of blocks reachable from this frame, large
    // ones first and then single blocks, until nothing more can be had.
    void *volatile chain = nullptr;
    for (size_t size : {1024u, 64u, 16u}) {
        for (;;) {
            void **block = static_cast<void **>(m_malloc_maybe(size));
            if (block == nullptr) {
                break;
            }
            block[0] = chain;
            chain = block;
        }
    }
    ox_obj_t *items = rec(l)->items;
    auto intact = [&] {
        EXPECT_EQ(rec(l)->len, n);
        EXPECT_EQ(rec(l)->alloc, n);
        EXPECT_EQ(rec(l)->items, items);
        for (size_t i = 0; i < n; i++) {
            if (rec(l)->items[i] != small(static_cast<ox_int_t>(i))) {
                ADD_FAILURE() << "item " << i << " changed";
                return;
            }
        }
    };
    struct {
        const char *what;
        void (*grow)(ox_obj_t l, ox_obj_t where, ox_obj_t pair);
    } growths[] = {
        {"append", [](ox_obj_t l, ox_obj_t, ox_obj_t) { ox_obj_list_append(l, small(-1)); }},
        {"extend", [](ox_obj_t l, ox_obj_t, ox_obj_t) { ox_obj_list_extend(l, l); }},
        {"l[0:0] = (7, 8)", [](ox_obj_t l, ox_obj_t where, ox_obj_t pair) { ox_obj_subscr(l, where, pair); }},
        {"l[0:0] = l", [](ox_obj_t l, ox_obj_t where, ox_obj_t) { ox_obj_subscr(l, where, l); }},
        {"insert", [](ox_obj_t l, ox_obj_t, ox_obj_t) { call_method(l, "insert", {small(0), small(-1)}); }},
    };
    for (const auto &g : growths) {
        SCOPED_TRACE(g.what);
        EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { g.grow(l, where, pair); }), &ox_type_MemoryError));
        intact();
    }
    // Still usable afterwards.
    chain = nullptr;
    call_method(l, "pop");
    EXPECT_EQ(rec(l)->len, n - 1);
}

// ---- Methods -------------------------------------------------------------------------

TEST_F(VmTest, ListPopAndInsertBounds) {
    EXPECT_RAISES(call_method(int_list({}), "pop"), "IndexError: pop from empty list");
    EXPECT_RAISES(call_method(int_list({1}), "pop", {small(5)}), "IndexError: index out of range");
    EXPECT_RAISES(call_method(int_list({1}), "pop", {small(-2)}), "IndexError: index out of range");
    EXPECT_RAISES(call_method(int_list({1}), "pop", {str("x")}), "TypeError: list indices must be integers, not str");
    struct {
        std::vector<ox_int_t> list;
        ox_int_t index;
        ox_int_t want_item;
        const char *want_rest;
    } pops[] = {
        {{1, 2, 3}, -1, 3, "[1, 2]"},
        {{1, 2, 3}, 0, 1, "[2, 3]"},
        {{1, 2, 3}, -3, 1, "[2, 3]"},
        {{1, 2, 3}, 1, 2, "[1, 3]"},
    };
    for (const auto &p : pops) {
        ox_obj_t l = int_list(p.list);
        EXPECT_EQ(call_method(l, "pop", {small(p.index)}), small(p.want_item));
        EXPECT_EQ(repr(l), p.want_rest);
        expect_tail_clear(l);
    }
    EXPECT_EQ(call_method(int_list({4, 5}), "pop"), small(5));

    struct {
        ox_int_t index;
        const char *want;
    } inserts[] = {
        {-10, "[0, 1, 2]"},          {10, "[1, 2, 0]"}, {0, "[0, 1, 2]"}, {1, "[1, 0, 2]"}, {2, "[1, 2, 0]"},
        {-1, "[1, 0, 2]"},           {-2, "[0, 1, 2]"},
        // Extreme indexes clamp instead of overflowing the position.
        {OX_SMALL_INT_MAX, "[1, 2, 0]"}, {OX_SMALL_INT_MIN, "[0, 1, 2]"},
    };
    for (const auto &c : inserts) {
        ox_obj_t l = int_list({1, 2});
        call_method(l, "insert", {small(c.index), small(0)});
        EXPECT_EQ(repr(l), c.want) << "insert at " << c.index;
    }
    ox_obj_t e = int_list({});
    call_method(e, "insert", {small(-5), small(7)});
    EXPECT_EQ(repr(e), "[7]");
}

TEST_F(VmTest, ListSearchMethods) {
    ox_obj_t l = list_of({small(1), small(2), small(1), ox_obj_new_float(2.0f), small(3)});
    EXPECT_EQ(call_method(l, "index", {small(1)}), small(0));
    EXPECT_EQ(call_method(l, "index", {small(1), small(1)}), small(2));
    EXPECT_EQ(call_method(l, "index", {small(2), small(2), small(5)}), small(3));
    EXPECT_EQ(call_method(l, "index", {small(3), small(-1)}), small(4));
    EXPECT_RAISES(call_method(l, "index", {small(3), small(0), small(-1)}), "ValueError: object not in sequence");
    EXPECT_RAISES(call_method(l, "index", {small(7)}), "ValueError: object not in sequence");
    EXPECT_EQ(call_method(l, "count", {small(1)}), small(2));
    EXPECT_EQ(call_method(l, "count", {small(2)}), small(2));
    EXPECT_EQ(call_method(l, "count", {small(8)}), small(0));
    call_method(l, "remove", {small(2)});
    EXPECT_EQ(repr(l), "[1, 1, 2.0, 3]");
    EXPECT_RAISES(call_method(l, "remove", {small(9)}), "ValueError: object not in sequence");
    EXPECT_EQ(repr(l), "[1, 1, 2.0, 3]");

    ox_obj_t r = int_list({1, 2, 3, 4});
    call_method(r, "reverse");
    EXPECT_EQ(repr(r), "[4, 3, 2, 1]");
    ox_obj_t c = call_method(r, "copy");
    EXPECT_NE(c, r);
    EXPECT_EQ(repr(c), "[4, 3, 2, 1]");
    call_method(c, "append", {small(0)});
    EXPECT_EQ(repr(r), "[4, 3, 2, 1]");
    ox_obj_t one = int_list({5});
    call_method(one, "reverse");
    EXPECT_EQ(repr(one), "[5]");
}

// ---- Sorting --------------------------------------------------------------------------

TEST_F(VmTest, ListSortOrders) {
    const std::vector<std::vector<ox_int_t>> inputs = {
        {}, {1}, {2, 1}, {3, 1, 2}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {2, 2, 2}, {4, 1, 4, 1, 3, 3, 0, -7, 9},
        {10, -3, 7, 7, 0, 12, -3, 5, 1, 8, 2, 2, 6, -1, 11},
    };
    for (const auto &in : inputs) {
        for (bool reverse : {false, true}) {
            std::vector<ox_int_t> want = in;
            std::sort(want.begin(), want.end());
            if (reverse) std::reverse(want.begin(), want.end());
            ox_obj_t l = int_list(in);
            if (reverse) {
                call_method(l, "sort", {}, {{"reverse", ox_const_true}});
            } else {
                call_method(l, "sort");
            }
            EXPECT_EQ(repr(l), repr(int_list(want))) << repr(int_list(in)) << (reverse ? " reversed" : "");
        }
    }
    // With a key: descending by the negated value.
    ox_obj_t k = int_list({3, 1, 2, 5});
    call_method(k, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_negate_obj)}});
    EXPECT_EQ(repr(k), "[5, 3, 2, 1]");
    call_method(k, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_negate_obj)}, {"reverse", ox_const_true}});
    EXPECT_EQ(repr(k), "[1, 2, 3, 5]");
    call_method(k, "sort", {}, {{"key", ox_const_none}, {"reverse", ox_const_true}});
    EXPECT_EQ(repr(k), "[5, 3, 2, 1]");
}

TEST_F(VmTest, ListSortErrors) {
    EXPECT_RAISES(call_method(int_list({2, 1}), "sort", {OX_OBJ_FROM_PTR(&key_negate_obj)}),
                  "TypeError: extra positional arguments given");
    EXPECT_RAISES(call_method(int_list({2, 1}), "sort", {}, {{"cmp", ox_const_none}}),
                  "TypeError: unexpected keyword argument 'cmp'");
    // Uncomparable items raise midway; every item is still in the list.
    ox_obj_t l = list_of({small(3), str("a"), small(1), small(2)});
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(l, "sort"); });
    EXPECT_TRUE(raises_type(exc, &ox_type_TypeError));
    ASSERT_EQ(rec(l)->len, 4u);
    EXPECT_EQ(call_method(l, "count", {str("a")}), small(1));
    for (ox_int_t v : {1, 2, 3}) {
        EXPECT_EQ(call_method(l, "count", {small(v)}), small(1));
    }
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { call_method(list_of({str("a"), small(1)}), "sort"); }),
                            &ox_type_TypeError));
}

TEST_F(VmTest, ListSortRecursionStaysShallowAndChecksTheStack) {
    // Sorted and reverse-sorted input is the worst case for a last-item
    // pivot; recursing into the smaller part keeps the depth logarithmic.
    std::vector<ox_int_t> v(3000);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<ox_int_t>(i);
    ox_obj_t l = int_list(v);
    call_method(l, "sort");
    call_method(l, "sort", {}, {{"reverse", ox_const_true}});
    EXPECT_EQ(get(l, small(0)), small(2999));
    EXPECT_EQ(get(l, small(2999)), small(0));

    // With the stack nearly used up the sort raises instead of overflowing,
    // and the items are put back.
    size_t old_limit = OX_STATE_THREAD(stack_limit);
    ox_obj_t args[1] = {l};
    ox_stack_set_limit(ox_stack_usage() + 64);
    ox_obj_t exc = oxtest::catch_raise([&] { ox_obj_list_sort(1, args, nullptr); });
    ox_stack_set_limit(old_limit);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(rec(l)->len, 3000u);
}

TEST_F(VmTest, ListSortSurvivesKeyFunctionsThatChangeTheList) {
    // The key empties the list being sorted: the sort works on its own
    // array, so the clear sees an empty list and the sort completes.
    ox_obj_t l = int_list({3, 1, 2, 5, 4});
    g_victim = l;
    call_method(l, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_clear_obj)}});
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 5]");

    // The key appends to it: the sorted items come back and the change is
    // reported.
    ox_obj_t m = int_list({3, 1, 2, 5, 4});
    g_victim = m;
    EXPECT_RAISES(call_method(m, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_append_obj)}}),
                  "ValueError: list modified during sort");
    EXPECT_EQ(repr(m), "[1, 2, 3, 4, 5]");
    expect_tail_clear(m);
    g_victim = OX_OBJ_NULL;
}

// ---- Changes made by user code during other methods -------------------------------------

TEST_F(VmTest, ListSearchAndComparisonSurviveEqualityThatEmptiesTheList) {
    ox_obj_t l = list_of({small(1), hostile(), small(2), small(3)});
    g_victim = l;
    EXPECT_EQ(call_method(l, "index", {small(3)}), small(1));
    EXPECT_EQ(rec(l)->len, 0u);

    // A search that goes on past the value stops at the new length.
    g_hostile_equal = false;
    for (const char *method : {"index", "remove"}) {
        l = list_of({small(1), hostile(), small(2), small(3)});
        g_victim = l;
        EXPECT_RAISES(call_method(l, method, {small(3)}), "ValueError: object not in sequence");
    }
    g_hostile_equal = true;

    l = list_of({small(3), hostile(), small(3), small(3)});
    g_victim = l;
    EXPECT_EQ(call_method(l, "count", {small(3)}), small(2));

    // The matching __eq__ emptied the list: nothing is left to remove.
    l = list_of({hostile(), small(5), small(6)});
    g_victim = l;
    EXPECT_EQ(call_method(l, "remove", {small(5)}), ox_const_none);
    EXPECT_EQ(repr(l), "[]");
    expect_tail_clear(l);

    // Both sides of a comparison re-read after each item comparison: the
    // emptied list is the shorter one.
    ox_obj_t other = list_of({small(1), small(2), small(3), small(4)});
    struct {
        ox_binary_op_t op;
        bool victim_left;
    } cmps[] = {{OX_BINARY_OP_EQUAL, true}, {OX_BINARY_OP_LESS, false}, {OX_BINARY_OP_MORE, true},
                {OX_BINARY_OP_MORE_EQUAL, true}, {OX_BINARY_OP_LESS_EQUAL, false}};
    for (const auto &c : cmps) {
        l = list_of({small(1), hostile(), small(3), small(4)});
        g_victim = l;
        ox_obj_t res = c.victim_left ? ox_binary_op(c.op, l, other) : ox_binary_op(c.op, other, l);
        EXPECT_EQ(res, ox_const_false) << "op " << c.op;
    }

    // Printing re-reads too: the hostile item empties the list mid-print.
    l = list_of({small(1), hostile(), small(3), small(4)});
    g_victim = l;
    EXPECT_EQ(repr(l), "[1, H]");
    g_victim = OX_OBJ_NULL;
}

TEST_F(VmTest, ListPositionsAreCheckedAfterIndexConversion) {
    // Each index converts to 1 after emptying the list: the position is
    // out of range by the time it is used.
    struct {
        const char *what;
        void (*run)(ox_obj_t l);
    } cases[] = {
        {"load", [](ox_obj_t l) { get(l, hostile()); }},
        {"store", [](ox_obj_t l) { ox_obj_subscr(l, hostile(), small(0)); }},
        {"delete", [](ox_obj_t l) { ox_obj_subscr(l, hostile(), OX_OBJ_NULL); }},
        {"pop", [](ox_obj_t l) { call_method(l, "pop", {hostile()}); }},
    };
    for (const auto &c : cases) {
        ox_obj_t l = int_list({1, 2, 3});
        g_victim = l;
        ox_obj_t exc = oxtest::catch_raise([&] { c.run(l); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
        EXPECT_EQ(oxtest::exc_text(exc), "IndexError: index out of range") << c.what;
        EXPECT_EQ(rec(l)->len, 0u);
    }
    // A slice bound that empties the list is resolved against the new length.
    struct {
        const char *what;
        ox_obj_t (*run)(ox_obj_t l);
        const char *want;
    } slices[] = {
        {"l[0:h]", [](ox_obj_t l) { return get(l, ox_obj_new_slice(small(0), hostile(), ox_const_none)); }, "[]"},
        {"l[::h]", [](ox_obj_t l) { return get(l, ox_obj_new_slice(ox_const_none, ox_const_none, hostile())); }, "[]"},
        {"l[h:] = [7, 8]",
         [](ox_obj_t l) {
             ox_obj_subscr(l, ox_obj_new_slice(hostile(), ox_const_none, ox_const_none), int_list({7, 8}));
             return l;
         },
         "[7, 8]"},
    };
    for (const auto &c : slices) {
        ox_obj_t l = int_list({1, 2, 3});
        g_victim = l;
        EXPECT_EQ(repr(c.run(l)), c.want) << c.what;
    }
    g_victim = OX_OBJ_NULL;
}

TEST_F(VmTest, ListSliceBoundsAreConvertedOnceAndResolvedAfterwards) {
    // Each conversion lengthens the list: every bound converts once, and the
    // slice is resolved against the length that the conversions leave.
    ox_obj_t l = int_list({1, 2, 3});
    g_victim = l;
    g_index_calls = 0;
    EXPECT_EQ(repr(get(l, ox_obj_new_slice(ox_const_none, growing_index(), ox_const_none))), "[1]");
    EXPECT_EQ(g_index_calls, 1);
    EXPECT_EQ(repr(get(l, ox_obj_new_slice(ox_obj_new_int(-2), ox_const_none, growing_index()))), "[0, 0]");
    EXPECT_EQ(g_index_calls, 2);
    ox_obj_subscr(l, ox_obj_new_slice(growing_index(), growing_index(), ox_const_none), int_list({7}));
    EXPECT_EQ(g_index_calls, 4);
    EXPECT_EQ(repr(l), "[1, 7, 2, 3, 0, 0, 0, 0]");
    ox_obj_subscr(l, ox_obj_new_slice(ox_obj_new_int(-3), growing_index(), ox_const_none), OX_OBJ_NULL);
    EXPECT_EQ(g_index_calls, 5);
    EXPECT_EQ(repr(l), "[1, 7, 2, 3, 0, 0, 0, 0, 0]");  // -3 resolved against 9: an empty range
    g_victim = OX_OBJ_NULL;
}

// A finaliser runs inside the first allocation of each operation and
// empties the source list: the operation sees the list as the finaliser
// left it, never the null slots it vacated.
TEST_F(VmTest, ListCopiesReadTheListAfterAllocating) {
    struct {
        const char *what;
        ox_obj_t (*run)(ox_obj_t l, ox_obj_t other);
        const char *want;
    } cases[] = {
        {"copy", [](ox_obj_t l, ox_obj_t) { return call_method(l, "copy"); }, "[]"},
        {"l[:]", [](ox_obj_t l, ox_obj_t) { return get(l, slice(N, N)); }, "[]"},
        {"l[1:]", [](ox_obj_t l, ox_obj_t) { return get(l, slice(1, N)); }, "[]"},
        {"l[::2]", [](ox_obj_t l, ox_obj_t) { return get(l, slice(N, N, 2)); }, "[]"},
        {"l[::-1]", [](ox_obj_t l, ox_obj_t) { return get(l, slice(N, N, -1)); }, "[]"},
        {"l * 2", [](ox_obj_t l, ox_obj_t) { return ox_binary_op(OX_BINARY_OP_MULTIPLY, l, small(2)); }, "[]"},
        {"l + m", [](ox_obj_t l, ox_obj_t m) { return ox_binary_op(OX_BINARY_OP_ADD, l, m); }, "[8]"},
        {"m + l", [](ox_obj_t l, ox_obj_t m) { return ox_binary_op(OX_BINARY_OP_ADD, m, l); }, "[8]"},
    };
    for (const auto &c : cases) {
        ox_obj_t l = int_list({1, 2, 3, 4, 5});
        ox_obj_t m = int_list({8});
        oxtest::finalise_in_next_alloc(l, clear_target);
        ox_obj_t res = c.run(l, m);
        oxtest::finalise_disarm();
        EXPECT_EQ(oxtest::finalise_runs, 1) << c.what;
        EXPECT_EQ(repr(res), c.want) << c.what;
        expect_tail_clear(res);
    }
}

TEST_F(VmTest, ListGrowthReplansWhenAFinaliserChangesTheLists) {
    // extend: while the list reallocates, the finaliser appends ten items
    // within its old slots; the copy goes after them and still fits.
    ox_obj_t l = int_list({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    ox_obj_subscr(l, slice(2, N), OX_OBJ_NULL);
    ASSERT_EQ(rec(l)->alloc, 16u);
    ox_obj_t m = int_list(std::vector<ox_int_t>(15, 7));
    oxtest::finalise_in_next_alloc(l, append_ten_to_target);
    call_method(l, "extend", {m});
    oxtest::finalise_disarm();
    EXPECT_EQ(oxtest::finalise_runs, 1);
    std::vector<ox_int_t> want = {0, 1};
    want.insert(want.end(), 10, 9);
    want.insert(want.end(), 15, 7);
    EXPECT_EQ(repr(l), repr(int_list(want)));
    EXPECT_GE(rec(l)->alloc, rec(l)->len);
    expect_tail_clear(l);

    // insert into a full list: the finaliser empties it while it grows.
    l = int_list({1, 2, 3, 4});
    oxtest::finalise_in_next_alloc(l, clear_target);
    call_method(l, "insert", {small(3), small(9)});
    oxtest::finalise_disarm();
    EXPECT_EQ(oxtest::finalise_runs, 1);
    EXPECT_EQ(repr(l), "[9]");
    expect_tail_clear(l);

    // Slice assignment that grows: the finaliser empties the target, the
    // value, or the target that is also the value.
    struct {
        const char *what;
        bool victim_is_value;
        bool value_is_self;
        const char *want;
    } cases[] = {
        {"target emptied", false, false, "[5, 6]"},
        {"value emptied", true, false, "[1, 2, 3, 4]"},
        {"l[4:4] = l", false, true, "[]"},
    };
    for (const auto &c : cases) {
        l = int_list({1, 2, 3, 4});
        ox_obj_t value = c.value_is_self ? l : int_list({5, 6});
        oxtest::finalise_in_next_alloc(c.victim_is_value ? value : l, clear_target);
        ox_obj_subscr(l, slice(4, 4), value);
        oxtest::finalise_disarm();
        EXPECT_EQ(oxtest::finalise_runs, 1) << c.what;
        EXPECT_EQ(repr(l), c.want) << c.what;
        expect_tail_clear(l);
    }
}

TEST_F(VmTest, ListsThatHoldThemselvesCompareUntilTheStackCheck) {
    // Each list holds itself: comparing them recurses without end, which
    // the stack check ends instead of the C stack.
    ox_obj_t a = int_list({}), b = int_list({});
    ox_obj_list_append(a, a);
    ox_obj_list_append(b, b);
    for (ox_binary_op_t op : {OX_BINARY_OP_EQUAL, OX_BINARY_OP_LESS, OX_BINARY_OP_MORE_EQUAL}) {
        EXPECT_RAISES(ox_binary_op(op, a, b), "RuntimeError: maximum recursion depth exceeded");
    }
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, a, a), ox_const_true);  // identity answers first
}

TEST_F(VmTest, ListSliceAssignedFromItself) {
    struct {
        ox_int_t start, stop;
        const char *want;
    } cases[] = {
        {1, 1, "[1, 1, 2, 3, 2, 3]"},
        {0, 0, "[1, 2, 3, 1, 2, 3]"},
        {3, 3, "[1, 2, 3, 1, 2, 3]"},
        {0, 3, "[1, 2, 3]"},
        {1, 2, "[1, 1, 2, 3, 3]"},
        {0, 1, "[1, 2, 3, 2, 3]"},
        {2, 3, "[1, 2, 1, 2, 3]"},
    };
    for (bool roomy : {false, true}) {
        for (const auto &c : cases) {
            // Tight: 4 slots, so growing reallocates; roomy: 8 slots, so the
            // tail moves within the array that is also the source.
            ox_obj_t l = int_list({1, 2, 3});
            if (roomy) {
                l = int_list({1, 2, 3, 4, 5, 6});
                ox_obj_subscr(l, slice(3, N), OX_OBJ_NULL);
                ASSERT_EQ(rec(l)->alloc, 8u);
            }
            ox_obj_subscr(l, slice(c.start, c.stop), l);
            EXPECT_EQ(repr(l), c.want) << "l[" << c.start << ":" << c.stop << "] = l" << (roomy ? ", roomy" : "");
            expect_tail_clear(l);
        }
    }
    ox_obj_t l = int_list({1, 2});
    call_method(l, "extend", {l});
    EXPECT_EQ(repr(l), "[1, 2, 1, 2]");
    ox_binary_op(OX_BINARY_OP_INPLACE_ADD, l, l);
    EXPECT_EQ(repr(l), "[1, 2, 1, 2, 1, 2, 1, 2]");
}

// ---- Operators -------------------------------------------------------------------------

TEST_F(VmTest, ListOperators) {
    ox_obj_t a = int_list({1, 2}), b = int_list({3});
    ox_obj_t sum = ox_binary_op(OX_BINARY_OP_ADD, a, b);
    EXPECT_EQ(repr(sum), "[1, 2, 3]");
    EXPECT_EQ(repr(a), "[1, 2]");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_ADD, a, ox_const_empty_tuple); }),
                            &ox_type_TypeError));
    // += extends with any iterable and is the list itself.
    ox_obj_t t = ox_obj_new_tuple(2, rec(int_list({7, 8}))->items);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, a, t), a);
    EXPECT_EQ(repr(a), "[1, 2, 7, 8]");

    struct {
        ox_int_t times;
        const char *want;
    } reps[] = {{-1, "[]"}, {0, "[]"}, {1, "[1, 2]"}, {3, "[1, 2, 1, 2, 1, 2]"}};
    for (const auto &r : reps) {
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1, 2}), small(r.times))), r.want);
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, small(r.times), int_list({1, 2}))), r.want);
    }
    EXPECT_EQ(rec(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1}), small(-1)))->alloc, 4u);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1, 2, 3}), small(OX_SMALL_INT_MAX)),
                  "OverflowError: small int overflow");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] {
                                ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1}), small(0x20000000));
                            }),
                            &ox_type_MemoryError));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1}), str("x")); }),
                            &ox_type_TypeError));

    // Comparisons: with lists only; == with anything else is False.
    for (const auto &c : seqtest::kOrderCases) {
        seqtest::expect_order(int_list(c.x), int_list(c.y), c.lt, c.eq);
    }
    ox_obj_t one = small(1);
    ox_obj_t t1 = ox_obj_new_tuple(1, &one);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, int_list({1}), t1), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, t1, int_list({1})), ox_const_false);
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_LESS, int_list({1}), t1); }),
                            &ox_type_TypeError));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(2), int_list({1, 2})), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(5), int_list({1, 2})), ox_const_false);

    EXPECT_FALSE(ox_obj_is_true(int_list({})));
    EXPECT_TRUE(ox_obj_is_true(int_list({0})));
    EXPECT_EQ(ox_obj_len(int_list({1, 2, 3})), small(3));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_unary_op(OX_UNARY_OP_HASH, int_list({})); }),
                            &ox_type_TypeError));
}

// ---- Subscription -----------------------------------------------------------------------

TEST_F(VmTest, ListIndexing) {
    ox_obj_t l = int_list({10, 20, 30});
    EXPECT_EQ(get(l, small(0)), small(10));
    EXPECT_EQ(get(l, small(-1)), small(30));
    EXPECT_EQ(get(l, ox_const_true), small(20));
    EXPECT_RAISES(get(l, small(3)), "IndexError: index out of range");
    EXPECT_RAISES(get(l, small(-4)), "IndexError: index out of range");
    EXPECT_RAISES(get(l, str("a")), "TypeError: list indices must be integers, not str");
    ox_obj_subscr(l, small(-2), small(5));
    EXPECT_EQ(repr(l), "[10, 5, 30]");
    EXPECT_RAISES(ox_obj_subscr(l, small(3), small(5)), "IndexError: index out of range");
    ox_obj_subscr(l, small(0), OX_OBJ_NULL);
    EXPECT_EQ(repr(l), "[5, 30]");
    EXPECT_RAISES(ox_obj_subscr(l, small(2), OX_OBJ_NULL), "IndexError: index out of range");
}

TEST_F(VmTest, ListSliceLoad) {
    ox_obj_t l = int_list({0, 1, 2, 3, 4, 5});
    struct {
        ox_int_t a, b, c;
        const char *want;
    } cases[] = {
        {N, N, N, "[0, 1, 2, 3, 4, 5]"}, {1, 3, N, "[1, 2]"},     {N, N, -1, "[5, 4, 3, 2, 1, 0]"},
        {N, N, 2, "[0, 2, 4]"},          {-2, N, N, "[4, 5]"},     {4, 1, -2, "[4, 2]"},
        {3, 1, N, "[]"},                 {-100, 100, N, "[0, 1, 2, 3, 4, 5]"}, {1, 4, -1, "[]"},
        {N, 0, -1, "[5, 4, 3, 2, 1]"},   {5, N, -3, "[5, 2]"},
    };
    for (const auto &c : cases) {
        ox_obj_t s = get(l, slice(c.a, c.b, c.c));
        EXPECT_EQ(repr(s), c.want) << repr(slice(c.a, c.b, c.c));
        EXPECT_GE(rec(s)->alloc, 4u);
        expect_tail_clear(s);
    }
    EXPECT_EQ(repr(get(int_list({1, 2, 3}), slice(N, N, -1))), "[3, 2, 1]");
    EXPECT_RAISES(get(l, slice(N, N, 0)), "ValueError: slice step cannot be zero");
}

TEST_F(VmTest, ListSliceAssignmentAndDeletion) {
    struct {
        ox_int_t a, b;
        std::vector<ox_int_t> value;
        const char *want;
        size_t want_alloc;
    } cases[] = {
        {1, 3, {}, "[0, 3, 4, 5]", 6},             // shrinking: no reallocation
        {1, 3, {9}, "[0, 9, 3, 4, 5]", 6},
        {1, 3, {7, 8}, "[0, 7, 8, 3, 4, 5]", 6},
        {1, 3, {7, 8, 9, 10}, "[0, 7, 8, 9, 10, 3, 4, 5]", 8},  // growing: exactly the new length
        {N, N, {}, "[]", 6},
        {6, N, {6, 7}, "[0, 1, 2, 3, 4, 5, 6, 7]", 8},
        {-1, -1, {9}, "[0, 1, 2, 3, 4, 9, 5]", 7},
        {4, 2, {9}, "[0, 1, 2, 3, 9, 4, 5]", 7},  // a backward range inserts at start
        {-100, 100, {1}, "[1]", 6},
    };
    for (const auto &c : cases) {
        ox_obj_t l = ox_obj_new_list(6, rec(int_list({0, 1, 2, 3, 4, 5}))->items);  // exactly 6 slots
        ox_obj_subscr(l, slice(c.a, c.b), int_list(c.value));
        EXPECT_EQ(repr(l), c.want) << repr(slice(c.a, c.b));
        EXPECT_EQ(rec(l)->alloc, c.want_alloc) << repr(slice(c.a, c.b));
        expect_tail_clear(l);
    }
    // A tuple value works too; other sequences do not.
    ox_obj_t l = int_list({1, 2, 3});
    ox_obj_t two[2] = {small(8), small(9)};
    ox_obj_subscr(l, slice(0, 1), ox_obj_new_tuple(2, two));
    EXPECT_EQ(repr(l), "[8, 9, 2, 3]");
    EXPECT_RAISES(ox_obj_subscr(l, slice(1, 2), str("ab")), "TypeError: object 'str' isn't a tuple or list");
    for (ox_int_t step : {2, -1}) {
        ox_obj_t exc = oxtest::catch_raise([&] { ox_obj_subscr(l, slice(N, N, step), int_list({0})); });
        EXPECT_TRUE(raises_type(exc, &ox_type_NotImplementedError)) << "step " << step;
    }
    EXPECT_EQ(repr(l), "[8, 9, 2, 3]");

    ox_obj_subscr(l, slice(1, 3), OX_OBJ_NULL);
    EXPECT_EQ(repr(l), "[8, 3]");
    expect_tail_clear(l);
    ox_obj_subscr(l, slice(N, N), OX_OBJ_NULL);
    EXPECT_EQ(repr(l), "[]");
}

// ---- Printing, construction, iteration, array access ---------------------------------

TEST_F(VmTest, ListPrinting) {
    EXPECT_EQ(repr(int_list({})), "[]");
    EXPECT_EQ(repr(int_list({1})), "[1]");
    ox_obj_t nested = list_of({small(1), str("a"), int_list({2, 3}), ox_const_none});
    EXPECT_EQ(repr(nested), "[1, 'a', [2, 3], None]");
    EXPECT_EQ(oxtest::print_to_string(nested, PRINT_STR), "[1, 'a', [2, 3], None]");
    ox_obj_t mixed = list_of({small(1), int_list({2, 3}), ox_const_none, ox_const_true});
    EXPECT_EQ(oxtest::print_to_string(mixed, PRINT_JSON), "[1, [2, 3], null, true]");
    EXPECT_EQ(json(int_list({1, 2, 3}), ","), "[1,2,3]");
}

TEST_F(VmTest, ListConstructor) {
    ox_obj_t type = oxtest::type_obj(&ox_type_list);
    ox_obj_t e = call(type);
    EXPECT_EQ(repr(e), "[]");
    EXPECT_EQ(rec(e)->alloc, 4u);
    ox_obj_t src = int_list({1, 2, 3});
    ox_obj_t copy = call(type, {src});
    EXPECT_NE(copy, src);
    EXPECT_EQ(repr(copy), "[1, 2, 3]");
    ox_obj_t three[3] = {small(4), small(5), small(6)};
    EXPECT_EQ(repr(call(type, {ox_obj_new_tuple(3, three)})), "[4, 5, 6]");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { call(type, {small(1)}); }), &ox_type_TypeError));
    EXPECT_TRUE(
        raises_type(oxtest::catch_raise([&] { call(type, {src, src}); }), &ox_type_TypeError));
}

TEST_F(VmTest, ListIterationAllocatesNothing) {
    ox_obj_t l = int_list({1, 2, 3, 4, 5});
    EXPECT_EQ(seqtest::sum_iterating_in_buffer(l, 50), 50 * 15);
    // The iterator sees the list as it is at each step.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(l, &iter_buf);
    EXPECT_EQ(ox_iternext(iter), small(1));
    call_method(l, "clear");
    EXPECT_EQ(ox_iternext(iter), OX_OBJ_STOP_ITERATION);
}

TEST_F(VmTest, ArrayAccessTakesExactListsOnly) {
    ox_obj_t l = int_list({1, 2});
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(l, &len, &items);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(items, rec(l)->items);
    // An instance of a type derived from list is rejected: derived
    // instances need not have the list layout.
    ox_obj_list_t *sub = ox_obj_malloc(ox_obj_list_t, &sub_list_type);
    ox_obj_list_init(sub, 0);
    sub->base.type = &sub_list_type;
    EXPECT_RAISES(ox_obj_get_array(OX_OBJ_FROM_PTR(sub), &len, &items),
                  "TypeError: object 'object' isn't a tuple or list");
    EXPECT_RAISES(ox_obj_get_array(str("ab"), &len, &items), "TypeError: object 'str' isn't a tuple or list");
    EXPECT_RAISES(ox_obj_get_array_fixed_n(l, 3, &items), "ValueError: requested length 3 but object has length 2");
}
