// The list type: storage figures (growth, halving, clearing), the methods,
// sorting, operators, subscription and slice assignment, printing, list(),
// iteration without allocation, the exact-list rule of array access, and
// lists changed by user code while a method is working on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::VmTest;

extern const ox_obj_type_t hostile_type;
extern const ox_obj_type_t sub_list_type;

namespace {

// Method and function calls with their arguments on the C stack: a raise
// skips destructors, so nothing here may own host memory.
ox_obj_t meth(ox_obj_t self, const char *name, std::initializer_list<ox_obj_t> args = {},
              std::initializer_list<std::pair<const char *, ox_obj_t>> kw = {}) {
    ox_obj_t buf[16] = {};
    ox_load_method(self, qstr_from_str(name), buf);
    size_t i = 2;
    for (ox_obj_t a : args) buf[i++] = a;
    for (const auto &k : kw) {
        buf[i++] = OX_OBJ_NEW_QSTR(qstr_from_str(k.first));
        buf[i++] = k.second;
    }
    return ox_call_method_n_kw(args.size(), kw.size(), buf);
}
ox_obj_t fcall(ox_obj_t fun, std::initializer_list<ox_obj_t> args = {},
               std::initializer_list<std::pair<const char *, ox_obj_t>> kw = {}) {
    ox_obj_t buf[16] = {};
    size_t i = 0;
    for (ox_obj_t a : args) buf[i++] = a;
    for (const auto &k : kw) {
        buf[i++] = OX_OBJ_NEW_QSTR(qstr_from_str(k.first));
        buf[i++] = k.second;
    }
    return ox_call_function_n_kw(fun, args.size(), kw.size(), buf);
}

constexpr ox_int_t N = INTPTR_MIN;  // an omitted slice bound

ox_obj_t list_of(std::initializer_list<ox_obj_t> items) { return ox_obj_new_list(items.size(), items.begin()); }
// Lists of small ints; the braced form keeps its items on the stack, so it
// may stand in a statement that raises.
ox_obj_t ints(std::initializer_list<ox_int_t> v) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (ox_int_t x : v) ox_obj_list_append(l, small(x));
    return l;
}
ox_obj_t ints(const std::vector<ox_int_t> &v) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (ox_int_t x : v) ox_obj_list_append(l, small(x));
    return l;
}
ox_obj_list_t *rec(ox_obj_t l) { return static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(l)); }
ox_obj_t bound(ox_int_t v) { return v == N ? ox_const_none : small(v); }
ox_obj_t slice(ox_int_t a, ox_int_t b, ox_int_t c = N) { return ox_obj_new_slice(bound(a), bound(b), bound(c)); }
ox_obj_t get(ox_obj_t base, ox_obj_t index) { return ox_obj_subscr(base, index, OX_OBJ_SENTINEL); }

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Every slot past len must be null, so the collector keeps nothing alive.
void expect_tail_clear(ox_obj_t l) {
    for (size_t i = rec(l)->len; i < rec(l)->alloc; i++) {
        EXPECT_EQ(rec(l)->items[i], OX_OBJ_NULL) << "slot " << i;
    }
}

bool raises_type(ox_obj_t exc, const ox_obj_type_t *type) {
    return exc != OX_OBJ_NULL && ox_obj_exception_match(exc, type);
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

std::string json(ox_obj_t o, const char *sep) {
    std::string out;
    ox_print_ext_t ext = {{&out, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }},
                          sep, ": "};
    ox_obj_print_helper(&ext.base, o, PRINT_JSON);
    return out;
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(hostile_type, OX_QSTR_object, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, print, hostile_print,
                         unary_op, hostile_unary_op, binary_op, hostile_binary_op);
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
            meth(l, "pop");
        }
        EXPECT_EQ(rec(l)->alloc, p.alloc_after) << "at len " << p.len_after;
        expect_tail_clear(l);
    }
    // A capacity that is not a power of two never halves below 4 slots.
    ox_obj_t odd = ints({1, 2, 3, 4, 5});
    ox_obj_t five = ox_obj_new_list(5, rec(odd)->items);
    ASSERT_EQ(rec(five)->alloc, 5u);
    meth(five, "pop");
    meth(five, "pop");
    meth(five, "pop");
    EXPECT_EQ(rec(five)->len, 2u);
    EXPECT_EQ(rec(five)->alloc, 4u);
    EXPECT_EQ(repr(five), "[1, 2]");
}

TEST_F(VmTest, ListExtendAndClearCapacities) {
    ox_obj_t l = ints({1, 2, 3});
    meth(l, "extend", {ints({4, 5, 6, 7, 8})});
    EXPECT_EQ(rec(l)->alloc, 12u);  // len + other_len + 4, in one step
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 5, 6, 7, 8]");
    expect_tail_clear(l);
    // Other iterables are appended item by item (doubling).
    ox_obj_t t = ox_obj_new_tuple(5, rec(ints({9, 10, 11, 12, 13}))->items);
    meth(l, "extend", {t});
    EXPECT_EQ(rec(l)->alloc, 24u);
    EXPECT_EQ(rec(l)->len, 13u);
    expect_tail_clear(l);
    meth(l, "clear");
    EXPECT_EQ(rec(l)->len, 0u);
    EXPECT_EQ(rec(l)->alloc, 4u);
    expect_tail_clear(l);
    EXPECT_EQ(repr(l), "[]");
}

TEST_F(VmTest, ListGrowthFailureKeepsContents) {
    const size_t n = 64;
    ox_obj_t l = ox_obj_new_list(n, nullptr);
    for (size_t i = 0; i < n; i++) rec(l)->items[i] = small(static_cast<ox_int_t>(i));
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
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_obj_list_append(l, small(-1)); }), &ox_type_MemoryError));
    intact();
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_obj_list_extend(l, l); }), &ox_type_MemoryError));
    intact();
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_obj_subscr(l, slice(0, 0), l); }), &ox_type_MemoryError));
    intact();
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { meth(l, "insert", {small(0), small(-1)}); }),
                            &ox_type_MemoryError));
    intact();
    // Still usable afterwards.
    chain = nullptr;
    meth(l, "pop");
    EXPECT_EQ(rec(l)->len, n - 1);
}

// ---- Methods -------------------------------------------------------------------------

TEST_F(VmTest, ListPopAndInsertBounds) {
    EXPECT_RAISES(meth(ints({}), "pop"), "IndexError: pop from empty list");
    EXPECT_RAISES(meth(ints({1}), "pop", {small(5)}), "IndexError: index out of range");
    EXPECT_RAISES(meth(ints({1}), "pop", {small(-2)}), "IndexError: index out of range");
    EXPECT_RAISES(meth(ints({1}), "pop", {str("x")}), "TypeError: list indices must be integers, not str");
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
        ox_obj_t l = ints(p.list);
        EXPECT_EQ(meth(l, "pop", {small(p.index)}), small(p.want_item));
        EXPECT_EQ(repr(l), p.want_rest);
        expect_tail_clear(l);
    }
    EXPECT_EQ(meth(ints({4, 5}), "pop"), small(5));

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
        ox_obj_t l = ints({1, 2});
        meth(l, "insert", {small(c.index), small(0)});
        EXPECT_EQ(repr(l), c.want) << "insert at " << c.index;
    }
    ox_obj_t e = ints({});
    meth(e, "insert", {small(-5), small(7)});
    EXPECT_EQ(repr(e), "[7]");
}

TEST_F(VmTest, ListSearchMethods) {
    ox_obj_t l = list_of({small(1), small(2), small(1), ox_obj_new_float(2.0f), small(3)});
    EXPECT_EQ(meth(l, "index", {small(1)}), small(0));
    EXPECT_EQ(meth(l, "index", {small(1), small(1)}), small(2));
    EXPECT_EQ(meth(l, "index", {small(2), small(2), small(5)}), small(3));
    EXPECT_EQ(meth(l, "index", {small(3), small(-1)}), small(4));
    EXPECT_RAISES(meth(l, "index", {small(3), small(0), small(-1)}), "ValueError: object not in sequence");
    EXPECT_RAISES(meth(l, "index", {small(7)}), "ValueError: object not in sequence");
    EXPECT_EQ(meth(l, "count", {small(1)}), small(2));
    EXPECT_EQ(meth(l, "count", {small(2)}), small(2));
    EXPECT_EQ(meth(l, "count", {small(8)}), small(0));
    meth(l, "remove", {small(2)});
    EXPECT_EQ(repr(l), "[1, 1, 2.0, 3]");
    EXPECT_RAISES(meth(l, "remove", {small(9)}), "ValueError: object not in sequence");
    EXPECT_EQ(repr(l), "[1, 1, 2.0, 3]");

    ox_obj_t r = ints({1, 2, 3, 4});
    meth(r, "reverse");
    EXPECT_EQ(repr(r), "[4, 3, 2, 1]");
    ox_obj_t c = meth(r, "copy");
    EXPECT_NE(c, r);
    EXPECT_EQ(repr(c), "[4, 3, 2, 1]");
    meth(c, "append", {small(0)});
    EXPECT_EQ(repr(r), "[4, 3, 2, 1]");
    ox_obj_t one = ints({5});
    meth(one, "reverse");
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
            ox_obj_t l = ints(in);
            if (reverse) {
                meth(l, "sort", {}, {{"reverse", ox_const_true}});
            } else {
                meth(l, "sort");
            }
            EXPECT_EQ(repr(l), repr(ints(want))) << repr(ints(in)) << (reverse ? " reversed" : "");
        }
    }
    // With a key: descending by the negated value.
    ox_obj_t k = ints({3, 1, 2, 5});
    meth(k, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_negate_obj)}});
    EXPECT_EQ(repr(k), "[5, 3, 2, 1]");
    meth(k, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_negate_obj)}, {"reverse", ox_const_true}});
    EXPECT_EQ(repr(k), "[1, 2, 3, 5]");
    meth(k, "sort", {}, {{"key", ox_const_none}, {"reverse", ox_const_true}});
    EXPECT_EQ(repr(k), "[5, 3, 2, 1]");
}

TEST_F(VmTest, ListSortErrors) {
    EXPECT_RAISES(meth(ints({2, 1}), "sort", {OX_OBJ_FROM_PTR(&key_negate_obj)}),
                  "TypeError: extra positional arguments given");
    EXPECT_RAISES(meth(ints({2, 1}), "sort", {}, {{"cmp", ox_const_none}}),
                  "TypeError: unexpected keyword argument 'cmp'");
    // Uncomparable items raise midway; every item is still in the list.
    ox_obj_t l = list_of({small(3), str("a"), small(1), small(2)});
    ox_obj_t exc = oxtest::catch_raise([&] { meth(l, "sort"); });
    EXPECT_TRUE(raises_type(exc, &ox_type_TypeError));
    ASSERT_EQ(rec(l)->len, 4u);
    EXPECT_EQ(meth(l, "count", {str("a")}), small(1));
    for (ox_int_t v : {1, 2, 3}) {
        EXPECT_EQ(meth(l, "count", {small(v)}), small(1));
    }
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { meth(list_of({str("a"), small(1)}), "sort"); }),
                            &ox_type_TypeError));
}

TEST_F(VmTest, ListSortRecursionStaysShallowAndChecksTheStack) {
    // Sorted and reverse-sorted input is the worst case for a last-item
    // pivot; recursing into the smaller part keeps the depth logarithmic.
    std::vector<ox_int_t> v(3000);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<ox_int_t>(i);
    ox_obj_t l = ints(v);
    meth(l, "sort");
    meth(l, "sort", {}, {{"reverse", ox_const_true}});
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
    ox_obj_t l = ints({3, 1, 2, 5, 4});
    g_victim = l;
    meth(l, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_clear_obj)}});
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 5]");

    // The key appends to it: the sorted items come back and the change is
    // reported.
    ox_obj_t m = ints({3, 1, 2, 5, 4});
    g_victim = m;
    EXPECT_RAISES(meth(m, "sort", {}, {{"key", OX_OBJ_FROM_PTR(&key_append_obj)}}),
                  "ValueError: list modified during sort");
    EXPECT_EQ(repr(m), "[1, 2, 3, 4, 5]");
    expect_tail_clear(m);
    g_victim = OX_OBJ_NULL;
}

// ---- Changes made by user code during other methods -------------------------------------

TEST_F(VmTest, ListSearchAndComparisonSurviveEqualityThatEmptiesTheList) {
    ox_obj_t l = list_of({small(1), hostile(), small(2), small(3)});
    g_victim = l;
    EXPECT_EQ(meth(l, "index", {small(3)}), small(1));
    EXPECT_EQ(rec(l)->len, 0u);

    // A search that goes on past the value stops at the new length.
    g_hostile_equal = false;
    for (const char *method : {"index", "remove"}) {
        l = list_of({small(1), hostile(), small(2), small(3)});
        g_victim = l;
        EXPECT_RAISES(meth(l, method, {small(3)}), "ValueError: object not in sequence");
    }
    g_hostile_equal = true;

    l = list_of({small(3), hostile(), small(3), small(3)});
    g_victim = l;
    EXPECT_EQ(meth(l, "count", {small(3)}), small(2));

    // The matching __eq__ emptied the list: nothing is left to remove.
    l = list_of({hostile(), small(5), small(6)});
    g_victim = l;
    EXPECT_EQ(meth(l, "remove", {small(5)}), ox_const_none);
    EXPECT_EQ(repr(l), "[]");
    expect_tail_clear(l);

    // Both sides of a comparison re-read after each item comparison.
    l = list_of({small(1), hostile(), small(3), small(4)});
    ox_obj_t other = list_of({small(1), small(2), small(3), small(4)});
    g_victim = l;
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, l, other), ox_const_false);
    l = list_of({small(1), hostile(), small(3), small(4)});
    g_victim = l;
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, other, l), ox_const_false);
    l = list_of({small(1), hostile(), small(3), small(4)});
    g_victim = l;
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, l, other), ox_const_false);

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
        std::function<void(ox_obj_t)> run;
    } cases[] = {
        {"load", [](ox_obj_t l) { get(l, hostile()); }},
        {"store", [](ox_obj_t l) { ox_obj_subscr(l, hostile(), small(0)); }},
        {"delete", [](ox_obj_t l) { ox_obj_subscr(l, hostile(), OX_OBJ_NULL); }},
        {"pop", [](ox_obj_t l) { meth(l, "pop", {hostile()}); }},
    };
    for (const auto &c : cases) {
        ox_obj_t l = ints({1, 2, 3});
        g_victim = l;
        ox_obj_t exc = oxtest::catch_raise([&] { c.run(l); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
        EXPECT_EQ(oxtest::exc_text(exc), "IndexError: index out of range") << c.what;
        EXPECT_EQ(rec(l)->len, 0u);
    }
    // A slice bound that empties the list is resolved against the new length.
    ox_obj_t l = ints({1, 2, 3});
    g_victim = l;
    EXPECT_EQ(repr(get(l, ox_obj_new_slice(small(0), hostile(), ox_const_none))), "[]");
    l = ints({1, 2, 3});
    g_victim = l;
    EXPECT_EQ(repr(get(l, ox_obj_new_slice(ox_const_none, ox_const_none, hostile()))), "[]");
    l = ints({1, 2, 3});
    g_victim = l;
    ox_obj_subscr(l, ox_obj_new_slice(hostile(), ox_const_none, ox_const_none), ints({7, 8}));
    EXPECT_EQ(repr(l), "[7, 8]");
    g_victim = OX_OBJ_NULL;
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
            ox_obj_t l = ints({1, 2, 3});
            if (roomy) {
                l = ints({1, 2, 3, 4, 5, 6});
                ox_obj_subscr(l, slice(3, N), OX_OBJ_NULL);
                ASSERT_EQ(rec(l)->alloc, 8u);
            }
            ox_obj_subscr(l, slice(c.start, c.stop), l);
            EXPECT_EQ(repr(l), c.want) << "l[" << c.start << ":" << c.stop << "] = l" << (roomy ? ", roomy" : "");
            expect_tail_clear(l);
        }
    }
    ox_obj_t l = ints({1, 2});
    meth(l, "extend", {l});
    EXPECT_EQ(repr(l), "[1, 2, 1, 2]");
    ox_binary_op(OX_BINARY_OP_INPLACE_ADD, l, l);
    EXPECT_EQ(repr(l), "[1, 2, 1, 2, 1, 2, 1, 2]");
}

// ---- Operators -------------------------------------------------------------------------

TEST_F(VmTest, ListOperators) {
    ox_obj_t a = ints({1, 2}), b = ints({3});
    ox_obj_t sum = ox_binary_op(OX_BINARY_OP_ADD, a, b);
    EXPECT_EQ(repr(sum), "[1, 2, 3]");
    EXPECT_EQ(repr(a), "[1, 2]");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_ADD, a, ox_const_empty_tuple); }),
                            &ox_type_TypeError));
    // += extends with any iterable and is the list itself.
    ox_obj_t t = ox_obj_new_tuple(2, rec(ints({7, 8}))->items);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, a, t), a);
    EXPECT_EQ(repr(a), "[1, 2, 7, 8]");

    struct {
        ox_int_t times;
        const char *want;
    } reps[] = {{-1, "[]"}, {0, "[]"}, {1, "[1, 2]"}, {3, "[1, 2, 1, 2, 1, 2]"}};
    for (const auto &r : reps) {
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, ints({1, 2}), small(r.times))), r.want);
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, small(r.times), ints({1, 2}))), r.want);
    }
    EXPECT_EQ(rec(ox_binary_op(OX_BINARY_OP_MULTIPLY, ints({1}), small(-1)))->alloc, 4u);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MULTIPLY, ints({1, 2, 3}), small(OX_SMALL_INT_MAX)),
                  "OverflowError: small int overflow");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] {
                                ox_binary_op(OX_BINARY_OP_MULTIPLY, ints({1}), small(0x20000000));
                            }),
                            &ox_type_MemoryError));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, ints({1}), str("x")); }),
                            &ox_type_TypeError));

    // Comparisons: with lists only; == with anything else is False.
    struct {
        std::vector<ox_int_t> x, y;
        bool lt, eq;
    } cmps[] = {
        {{1, 2}, {1, 2, 0}, true, false}, {{1, 3}, {1, 2, 9}, false, false}, {{}, {}, false, true},
        {{1, 2}, {1, 2}, false, true},    {{0}, {}, false, false},
    };
    for (const auto &c : cmps) {
        ox_obj_t x = ints(c.x), y = ints(c.y);
        SCOPED_TRACE(repr(x) + " vs " + repr(y));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, x, y), ox_obj_new_bool(c.lt));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, x, y), ox_obj_new_bool(c.eq));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, x, y), ox_obj_new_bool(!c.eq));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS_EQUAL, x, y), ox_obj_new_bool(c.lt || c.eq));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, x, y), ox_obj_new_bool(!c.lt && !c.eq));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, x, y), ox_obj_new_bool(!c.lt));
    }
    ox_obj_t one = small(1);
    ox_obj_t t1 = ox_obj_new_tuple(1, &one);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, ints({1}), t1), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, t1, ints({1})), ox_const_false);
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_binary_op(OX_BINARY_OP_LESS, ints({1}), t1); }),
                            &ox_type_TypeError));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(2), ints({1, 2})), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(5), ints({1, 2})), ox_const_false);

    EXPECT_FALSE(ox_obj_is_true(ints({})));
    EXPECT_TRUE(ox_obj_is_true(ints({0})));
    EXPECT_EQ(ox_obj_len(ints({1, 2, 3})), small(3));
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { ox_unary_op(OX_UNARY_OP_HASH, ints({})); }),
                            &ox_type_TypeError));
}

// ---- Subscription -----------------------------------------------------------------------

TEST_F(VmTest, ListIndexing) {
    ox_obj_t l = ints({10, 20, 30});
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
    ox_obj_t l = ints({0, 1, 2, 3, 4, 5});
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
    EXPECT_EQ(repr(get(ints({1, 2, 3}), slice(N, N, -1))), "[3, 2, 1]");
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
        ox_obj_t l = ox_obj_new_list(6, rec(ints({0, 1, 2, 3, 4, 5}))->items);  // exactly 6 slots
        ox_obj_subscr(l, slice(c.a, c.b), ints(c.value));
        EXPECT_EQ(repr(l), c.want) << repr(slice(c.a, c.b));
        EXPECT_EQ(rec(l)->alloc, c.want_alloc) << repr(slice(c.a, c.b));
        expect_tail_clear(l);
    }
    // A tuple value works too; other sequences do not.
    ox_obj_t l = ints({1, 2, 3});
    ox_obj_t two[2] = {small(8), small(9)};
    ox_obj_subscr(l, slice(0, 1), ox_obj_new_tuple(2, two));
    EXPECT_EQ(repr(l), "[8, 9, 2, 3]");
    EXPECT_RAISES(ox_obj_subscr(l, slice(1, 2), str("ab")), "TypeError: object 'str' isn't a tuple or list");
    for (ox_int_t step : {2, -1}) {
        ox_obj_t exc = oxtest::catch_raise([&] { ox_obj_subscr(l, slice(N, N, step), ints({0})); });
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
    EXPECT_EQ(repr(ints({})), "[]");
    EXPECT_EQ(repr(ints({1})), "[1]");
    ox_obj_t nested = list_of({small(1), str("a"), ints({2, 3}), ox_const_none});
    EXPECT_EQ(repr(nested), "[1, 'a', [2, 3], None]");
    EXPECT_EQ(oxtest::print_to_string(nested, PRINT_STR), "[1, 'a', [2, 3], None]");
    EXPECT_EQ(json(list_of({small(1), ints({2, 3}), ox_const_none, ox_const_true}), ", "), "[1, [2, 3], null, true]");
    EXPECT_EQ(json(ints({1, 2, 3}), ","), "[1,2,3]");
}

TEST_F(VmTest, ListConstructor) {
    ox_obj_t type = oxtest::type_obj(&ox_type_list);
    ox_obj_t e = fcall(type);
    EXPECT_EQ(repr(e), "[]");
    EXPECT_EQ(rec(e)->alloc, 4u);
    ox_obj_t src = ints({1, 2, 3});
    ox_obj_t copy = fcall(type, {src});
    EXPECT_NE(copy, src);
    EXPECT_EQ(repr(copy), "[1, 2, 3]");
    ox_obj_t three[3] = {small(4), small(5), small(6)};
    EXPECT_EQ(repr(fcall(type, {ox_obj_new_tuple(3, three)})), "[4, 5, 6]");
    EXPECT_TRUE(raises_type(oxtest::catch_raise([&] { fcall(type, {small(1)}); }), &ox_type_TypeError));
    EXPECT_TRUE(
        raises_type(oxtest::catch_raise([&] { fcall(type, {src, src}); }), &ox_type_TypeError));
}

TEST_F(VmTest, ListIterationAllocatesNothing) {
    ox_obj_t l = ints({1, 2, 3, 4, 5});
    size_t before = heap_used();
    ox_int_t sum = 0;
    for (int round = 0; round < 50; round++) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(l, &iter_buf);
        EXPECT_EQ(iter, OX_OBJ_FROM_PTR(&iter_buf));
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            sum += ox_obj_small_int_value(item);
        }
    }
    EXPECT_EQ(heap_used(), before);
    EXPECT_EQ(sum, 50 * 15);
    // The iterator sees the list as it is at each step.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(l, &iter_buf);
    EXPECT_EQ(ox_iternext(iter), small(1));
    meth(l, "clear");
    EXPECT_EQ(ox_iternext(iter), OX_OBJ_STOP_ITERATION);
}

TEST_F(VmTest, ArrayAccessTakesExactListsOnly) {
    ox_obj_t l = ints({1, 2});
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
