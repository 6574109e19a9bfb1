// set and frozenset: construction, the methods, the operators (which want a
// set on the right) and the result types they give, in-place forms, methods
// given the set itself, hashing, printing, copies (also while a finaliser
// changes the set) and iteration that allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objtuple.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"

using namespace oxtest;

namespace {

// A tuple of small ints, built in a fixed array (nothing on the host heap
// while the tuple's allocation may raise).
ox_obj_t ints(std::initializer_list<int> values) {
    ox_obj_t v[16];
    size_t n = 0;
    for (int i : values) {
        // Tested before the store, so a seventeenth value fails the test and the tuple keeps the
        // first sixteen.
        if (n == OX_ARRAY_SIZE(v)) {
            ADD_FAILURE() << "too many items for ints()";
            break;
        }
        v[n++] = small(i);
    }
    return ox_obj_new_tuple(n, v);
}
// set(values) and frozenset(values) of small ints.
ox_obj_t S(std::initializer_list<int> values) { return call(type_obj(&ox_type_set), {ints(values)}); }
ox_obj_t F(std::initializer_list<int> values) { return call(type_obj(&ox_type_frozenset), {ints(values)}); }

// The small-int members of a set, sorted: set order depends on the hashes.
std::vector<int> members(ox_obj_t s) {
    std::vector<int> out;
    // The iterator is given this local buffer, so the buffer has to stay in scope for the whole
    // loop.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(s, &buf);
    ox_obj_t item;
    // The end is marked by a special object and not by an exception. Members are then read as
    // small ints without a check, so this helper suits only sets of small ints.
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        out.push_back(static_cast<int>(ox_obj_small_int_value(item)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the exception's argument tuple as an object, for tests that care about the argument itself
// and not about the printed message.
ox_obj_t exc_args(ox_obj_t exc) { return OX_OBJ_FROM_PTR(ox_obj_exception_get_native(exc)->args); }

}  // namespace

TEST_F(VmTest, SetConstruction) {
    EXPECT_EQ(repr(call(type_obj(&ox_type_set))), "set()");
    EXPECT_EQ(repr(call(type_obj(&ox_type_frozenset))), "frozenset()");
    ox_obj_t s = S({1, 2, 2, 1, 3});
    EXPECT_EQ(ox_obj_get_type(s), &ox_type_set);
    EXPECT_EQ(members(s), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ox_obj_get_type(F({1})), &ox_type_frozenset);
    // Any iterable: a list, a dict (its keys), another set.
    EXPECT_EQ(members(call(type_obj(&ox_type_set), {list_of({small(5), small(5), small(6)})})),
              (std::vector<int>{5, 6}));
    ox_obj_t d = ox_obj_new_dict(0);
    ox_obj_dict_store(d, small(8), small(0));
    EXPECT_EQ(members(call(type_obj(&ox_type_frozenset), {d})), (std::vector<int>{8}));
    EXPECT_EQ(members(call(type_obj(&ox_type_frozenset), {s})), (std::vector<int>{1, 2, 3}));
    // ox_obj_new_set collapses duplicates.
    ox_obj_t items[] = {small(4), small(4), str("x")};
    ox_obj_t n = ox_obj_new_set(3, items);
    // Three items with one repeat leave two members, and storing an equal "x" once more changes
    // nothing.
    EXPECT_EQ(ox_obj_len(n), small(2));
    ox_obj_set_store(n, str("x"));
    EXPECT_EQ(ox_obj_len(n), small(2));

    // The failing calls are held as functions, so that they run inside EXPECT_RAISES and not while
    // the table is being built, where nothing would catch them.
    struct Case {
        const char *what;
        std::function<void()> run;
        const char *text;
    } errors[] = {
        {"not iterable", [] { call(type_obj(&ox_type_set), {small(1)}); }, "TypeError: 'int' object isn't iterable"},
        {"two arguments", [] { call(type_obj(&ox_type_frozenset), {ints({}), ints({})}); },
         "TypeError: function expected at most 1 arguments, got 2"},
        {"a keyword", [] { call(type_obj(&ox_type_set), {}, {{"x", small(1)}}); },
         "TypeError: function doesn't take keyword arguments"},
        {"an unhashable item", [] { call(type_obj(&ox_type_set), {tuple_of({S({1})})}); },
         "TypeError: unsupported type for __hash__: 'set'"},
    };
    for (const auto &c : errors) {
        SCOPED_TRACE(c.what);
        EXPECT_RAISES(c.run(), c.text);
    }
}

TEST_F(VmTest, SetElementMethods) {
    ox_obj_t s = S({});
    EXPECT_EQ(call_method(s, "add", {small(1)}), ox_const_none);
    // Adding a member that is already there is silently accepted and leaves one copy.
    call_method(s, "add", {small(1)});
    call_method(s, "add", {small(2)});
    EXPECT_EQ(members(s), (std::vector<int>{1, 2}));
    EXPECT_EQ(call_method(s, "discard", {small(9)}), ox_const_none);  // silent when absent
    call_method(s, "discard", {small(2)});
    EXPECT_EQ(members(s), (std::vector<int>{1}));
    // Unlike discard, remove raises for an absent value, and the KeyError carries the value
    // itself: its arguments are (7,).
    ox_obj_t exc = catch_raise([&] { call_method(s, "remove", {small(7)}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    EXPECT_EQ(repr(exc_args(exc)), "(7,)");
    // This takes out the last member, which is what makes the pop on the next line fail.
    EXPECT_EQ(call_method(s, "remove", {small(1)}), ox_const_none);
    EXPECT_RAISES(call_method(s, "pop"), "KeyError: pop from empty set");
    // pop gives up each member once.
    ox_obj_t t = S({3, 4, 5});
    std::vector<int> popped;
    for (int i = 0; i < 3; i++) {
        popped.push_back(static_cast<int>(ox_obj_small_int_value(call_method(t, "pop"))));
    }
    // The order in which pop gives members up depends on the table, so only the sorted result is
    // compared. Three pops must yield three different members and leave the set empty.
    std::sort(popped.begin(), popped.end());
    EXPECT_EQ(popped, (std::vector<int>{3, 4, 5}));
    EXPECT_RAISES(call_method(t, "pop"), "KeyError: pop from empty set");
    ox_obj_t u = S({1, 2});
    EXPECT_EQ(call_method(u, "clear"), ox_const_none);
    EXPECT_EQ(repr(u), "set()");
    // __contains__ answers as `in` does.
    EXPECT_EQ(call_method(S({1}), "__contains__", {small(1)}), ox_const_true);
    EXPECT_EQ(call_method(F({1}), "__contains__", {small(2)}), ox_const_false);
    // A frozenset has no mutating methods.
    EXPECT_RAISES(call_method(F({1}), "add", {small(2)}), "AttributeError: 'frozenset' object has no attribute 'add'");
}

TEST_F(VmTest, SetMethodsWithOtherIterables) {
    // In these rows the result takes the receiver's type for union, difference and
    // symmetric_difference, while intersection gives a plain set even when called on a frozenset.
    // The argument may be any iterable, and difference accepts several.
    struct Case {
        const char *what;
        std::function<ox_obj_t()> run;
        const ox_obj_type_t *type;
        std::vector<int> members;
    } cases[] = {
        {"union", [] { return call_method(S({1}), "union", {ints({2, 3})}); }, &ox_type_set, {1, 2, 3}},
        {"frozenset union", [] { return call_method(F({1}), "union", {list_of({small(2)})}); }, &ox_type_frozenset,
         {1, 2}},
        {"difference of several", [] { return call_method(S({1, 2, 3, 4}), "difference", {ints({1}), ints({3, 9})}); },
         &ox_type_set, {2, 4}},
        {"frozenset difference", [] { return call_method(F({1, 2}), "difference", {ints({2})}); }, &ox_type_frozenset,
         {1}},
        {"intersection", [] { return call_method(S({1, 2, 3}), "intersection", {ints({2, 3, 4})}); }, &ox_type_set,
         {2, 3}},
        {"frozenset intersection is a set", [] { return call_method(F({1, 2}), "intersection", {ints({2})}); },
         &ox_type_set, {2}},
        {"symmetric difference", [] { return call_method(S({1, 2}), "symmetric_difference", {ints({2, 3})}); },
         &ox_type_set, {1, 3}},
        {"symmetric difference with repeats", [] {
             // Repeats must be collapsed before the exchange. Toggling {1} item by item through 2,
             // 2, 1, 1, 1 would put 2 in and out again and end with 1 removed, giving an empty set
             // instead of {2}.
             return call_method(F({1}), "symmetric_difference", {ints({2, 2, 1, 1, 1})});
         },
         &ox_type_frozenset, {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ox_obj_t r = c.run();
        EXPECT_EQ(ox_obj_get_type(r), c.type);
        EXPECT_EQ(members(r), c.members);
    }
    // Arguments held in fixed arrays, where the collector sees them.
    struct Update {
        const char *what;
        const char *method;
        // Says how many entries of args are real; the row with 0 calls update with no argument,
        // which must leave the set alone.
        size_t n_args;
        ox_obj_t args[2];
        std::vector<int> members;
    } updates[] = {
        {"update of several", "update", 2, {ints({2}), ints({3, 4})}, {1, 2, 3, 4, 5}},
        {"update with nothing", "update", 0, {}, {1, 3, 5}},
        {"difference_update of several", "difference_update", 2, {ints({1}), ints({5})}, {3}},
        {"intersection_update", "intersection_update", 1, {ints({3, 5, 7})}, {3, 5}},
        {"symmetric_difference_update", "symmetric_difference_update", 1, {ints({1, 2})}, {2, 3, 5}},
        // Repeats in a non-set iterable count once: {1, 3, 5} ^ {2}.
        {"symmetric_difference_update with repeats", "symmetric_difference_update", 1, {ints({2, 2})},
         {1, 2, 3, 5}},
    };
    for (const auto &u : updates) {
        SCOPED_TRACE(u.what);
        // A fresh set for each row, since these methods change their receiver.
        ox_obj_t s = S({1, 3, 5});
        // Room for the two slots that ox_load_method fills, followed by at most two arguments,
        // which is why the arguments are copied to buf + 2.
        ox_obj_t buf[4];
        ox_load_method(s, q(u.method), buf);
        std::copy(u.args, u.args + u.n_args, buf + 2);
        // The argument count leaves out self, and no keywords are passed. The methods that change
        // a set answer None, as list.sort does.
        EXPECT_EQ(ox_call_method_n_kw(u.n_args, 0, buf), ox_const_none);
        EXPECT_EQ(members(s), u.members);
    }
    // Tests against any iterable.
    EXPECT_EQ(call_method(S({1}), "issubset", {list_of({small(1), small(2)})}), ox_const_true);
    EXPECT_EQ(call_method(S({1, 3}), "issubset", {ints({1, 2})}), ox_const_false);
    // The repeated 2 counts as one member, so the superset test doesn't depend on the argument's
    // length.
    EXPECT_EQ(call_method(S({1, 2}), "issuperset", {ints({2, 2})}), ox_const_true);
    EXPECT_EQ(call_method(F({1}), "issuperset", {ints({1, 2})}), ox_const_false);
    // The empty set is a subset of anything, including an empty iterable.
    EXPECT_EQ(call_method(S({}), "issubset", {ints({})}), ox_const_true);
    EXPECT_EQ(call_method(S({1, 2}), "isdisjoint", {ints({3, 4})}), ox_const_true);
    EXPECT_EQ(call_method(F({1, 2}), "isdisjoint", {ints({4, 2})}), ox_const_false);
}

TEST_F(VmTest, SetMethodsGivenTheSetItself) {
    // Each method that changes a set and takes an iterable is given the set
    // itself; the answers are those of the same method given a copy.
    struct Case {
        const char *method;
        std::vector<int> members;
    } cases[] = {
        {"update", {1, 2, 3}},
        {"difference_update", {}},
        {"intersection_update", {1, 2, 3}},
        {"symmetric_difference_update", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        ox_obj_t s = S({1, 2, 3});
        // The receiver and the iterable are one object, so a method that walked its argument while
        // removing from the receiver would be changing the table under its own iterator.
        EXPECT_EQ(call_method(s, c.method, {s}), ox_const_none);
        EXPECT_EQ(members(s), c.members);
    }
    // The operators get the same treatment with one object on both sides. The in-place forms must
    // hand back that object, and the plain forms a different one.
    struct Op {
        const char *what;
        ox_binary_op_t op;
        std::vector<int> members;
    } ops[] = {
        {"s |= s", OX_BINARY_OP_INPLACE_OR, {1, 2, 3}},
        {"s -= s", OX_BINARY_OP_INPLACE_SUBTRACT, {}},
        {"s ^= s", OX_BINARY_OP_INPLACE_XOR, {}},
        {"s &= s", OX_BINARY_OP_INPLACE_AND, {1, 2, 3}},
        {"s | s", OX_BINARY_OP_OR, {1, 2, 3}},
        {"s - s", OX_BINARY_OP_SUBTRACT, {}},
        {"s ^ s", OX_BINARY_OP_XOR, {}},
        {"s & s", OX_BINARY_OP_AND, {1, 2, 3}},
    };
    for (const auto &o : ops) {
        SCOPED_TRACE(o.what);
        ox_obj_t s = S({1, 2, 3});
        ox_obj_t r = ox_binary_op(o.op, s, s);
        EXPECT_EQ(members(r), o.members);
        // Relies on the enum placing these in-place operators before OX_BINARY_OP_OR, with the
        // plain ones from there on. Reordering the enum breaks this test even if the operators
        // still work.
        bool inplace = o.op < OX_BINARY_OP_OR;
        EXPECT_EQ(r == s, inplace);
        // An in-place operator leaves its result in s, while a plain one must leave the original
        // three members.
        EXPECT_EQ(members(s), inplace ? o.members : (std::vector<int>{1, 2, 3}));
    }
    // One set serves all the calls that follow, because none of them may change it; the last line
    // of the test confirms that.
    ox_obj_t s = S({1, 2});
    EXPECT_EQ(members(call_method(s, "difference", {s})), std::vector<int>{});
    // The set comes second among several arguments: taking away 7 does nothing, then s takes away
    // everything.
    EXPECT_EQ(members(call_method(s, "difference", {ints({7}), s})), std::vector<int>{});
    EXPECT_EQ(members(call_method(s, "symmetric_difference", {s})), std::vector<int>{});
    EXPECT_EQ(members(call_method(s, "union", {s})), (std::vector<int>{1, 2}));
    EXPECT_EQ(members(call_method(s, "intersection", {s})), (std::vector<int>{1, 2}));
    EXPECT_EQ(call_method(s, "issubset", {s}), ox_const_true);
    EXPECT_EQ(call_method(s, "issuperset", {s}), ox_const_true);
    EXPECT_EQ(call_method(s, "isdisjoint", {s}), ox_const_false);
    EXPECT_EQ(members(s), (std::vector<int>{1, 2}));
}

// The left operand gives the result its type, except for &, which gives a plain set even for two
// frozensets.
TEST_F(VmTest, SetOperatorResultTypes) {
    struct Case {
        const char *what;
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        const ox_obj_type_t *type;
        std::vector<int> members;
    } cases[] = {
        {"frozenset | set", OX_BINARY_OP_OR, F({1}), S({2}), &ox_type_frozenset, {1, 2}},
        {"set | frozenset", OX_BINARY_OP_OR, S({2}), F({1}), &ox_type_set, {1, 2}},
        {"frozenset & set", OX_BINARY_OP_AND, F({1}), S({1}), &ox_type_set, {1}},
        {"frozenset & frozenset", OX_BINARY_OP_AND, F({1, 2}), F({2, 3}), &ox_type_set, {2}},
        {"frozenset - set", OX_BINARY_OP_SUBTRACT, F({1, 2}), S({1}), &ox_type_frozenset, {2}},
        {"set ^ frozenset", OX_BINARY_OP_XOR, S({1, 2}), F({2, 3}), &ox_type_set, {1, 3}},
        {"frozenset ^ set", OX_BINARY_OP_XOR, F({1, 2}), S({2, 3}), &ox_type_frozenset, {1, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ox_obj_t r = ox_binary_op(c.op, c.lhs, c.rhs);
        EXPECT_EQ(ox_obj_get_type(r), c.type);
        EXPECT_EQ(members(r), c.members);
    }
    // In place: an exact set is updated and returned; a frozenset operand
    // gives a new frozenset and stays as it was.
    ox_binary_op_t inplace[] = {OX_BINARY_OP_INPLACE_OR, OX_BINARY_OP_INPLACE_XOR, OX_BINARY_OP_INPLACE_AND,
                                OX_BINARY_OP_INPLACE_SUBTRACT};
    // Matches the operators above by position, for {1, 2} combined with {2, 3}: the union is {1,
    // 2, 3}, the symmetric difference {1, 3}, the intersection {2} and the difference {1}.
    std::vector<int> expect[] = {{1, 2, 3}, {1, 3}, {2}, {1}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ox_obj_t s = S({1, 2});
        // Compared with s itself: the operator must return the same object, not an equal one.
        EXPECT_EQ(ox_binary_op(inplace[i], s, F({2, 3})), s);
        EXPECT_EQ(members(s), expect[i]);
        ox_obj_t f = F({1, 2});
        ox_obj_t r = ox_binary_op(inplace[i], f, S({2, 3}));
        // A frozenset can't change, so its in-place form has to produce another object. Code that
        // holds f elsewhere keeps seeing {1, 2}, as the last check in the loop shows.
        EXPECT_NE(r, f);
        EXPECT_EQ(members(r), expect[i]);
        // Index 2 is the in-place &, which gives a plain set like its ordinary form.
        EXPECT_EQ(ox_obj_get_type(r), i == 2 ? &ox_type_set : &ox_type_frozenset);
        EXPECT_EQ(members(f), (std::vector<int>{1, 2}));
    }
}

// The ordering operators test for subsets, so two sets may be unordered: {1, 3} is not less than
// {1, 2}, though both have two members. The strict forms also need the sets to differ, so {1} <
// {1} is false while {1} <= {1} is true. Set and frozenset compare by members alone, but an empty
// frozenset does not equal an empty tuple.
TEST_F(VmTest, SetComparisons) {
    struct Case {
        const char *what;
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        bool result;
    } cases[] = {
        {"{1} < {1}", OX_BINARY_OP_LESS, S({1}), S({1}), false},
        {"{1} <= {1}", OX_BINARY_OP_LESS_EQUAL, S({1}), S({1}), true},
        {"{1} < {1, 2}", OX_BINARY_OP_LESS, S({1}), S({1, 2}), true},
        {"{1, 3} < {1, 2}", OX_BINARY_OP_LESS, S({1, 3}), S({1, 2}), false},
        {"{1, 2} > {1}", OX_BINARY_OP_MORE, S({1, 2}), F({1}), true},
        {"{1} > {1}", OX_BINARY_OP_MORE, S({1}), S({1}), false},
        {"{1, 2} >= {1, 2}", OX_BINARY_OP_MORE_EQUAL, F({1, 2}), S({2, 1}), true},
        {"{1, 2} <= {1, 3}", OX_BINARY_OP_LESS_EQUAL, S({1, 2}), S({1, 3}), false},
        {"{1} == {1}", OX_BINARY_OP_EQUAL, S({1}), S({1}), true},
        {"{1} == frozenset({1})", OX_BINARY_OP_EQUAL, S({1}), F({1}), true},
        {"frozenset({1}) == {1}", OX_BINARY_OP_EQUAL, F({1}), S({1}), true},
        {"{1} == {1, 2}", OX_BINARY_OP_EQUAL, S({1}), S({1, 2}), false},
        {"{1} != {2}", OX_BINARY_OP_NOT_EQUAL, S({1}), F({2}), true},
        {"set() == frozenset()", OX_BINARY_OP_EQUAL, S({}), F({}), true},
        {"frozenset() == ()", OX_BINARY_OP_EQUAL, F({}), ox_const_empty_tuple, false},
        {"1 in {1}", OX_BINARY_OP_IN, small(1), S({1}), true},
        {"2 in frozenset({1})", OX_BINARY_OP_IN, small(2), F({1}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // True and False are single objects, so the answer can be compared directly with the
        // object for the expected value.
        EXPECT_EQ(ox_binary_op(c.op, c.lhs, c.rhs), ox_obj_new_bool(c.result));
    }
    // Membership has to hash the value looked for, so an unhashable one raises instead of
    // answering False.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, S({}), S({1})), "TypeError: unsupported type for __hash__: 'set'");
}

TEST_F(VmTest, SetOperatorsWantASetOnTheRight) {
    // Every operator but `in` refuses an iterable that is not a set, for a
    // set or a frozenset on the left, in place or not; == answers False.
    struct Case {
        // The in-place rows expect the name of the plain operator, since the error text for |=
        // says __or__ just as for |.
        ox_binary_op_t op;
        const char *name;
    } cases[] = {
        {OX_BINARY_OP_OR, "__or__"},
        {OX_BINARY_OP_XOR, "__xor__"},
        {OX_BINARY_OP_AND, "__and__"},
        {OX_BINARY_OP_SUBTRACT, "__sub__"},
        {OX_BINARY_OP_INPLACE_OR, "__or__"},
        {OX_BINARY_OP_INPLACE_XOR, "__xor__"},
        {OX_BINARY_OP_INPLACE_AND, "__and__"},
        {OX_BINARY_OP_INPLACE_SUBTRACT, "__sub__"},
        {OX_BINARY_OP_LESS, "__lt__"},
        {OX_BINARY_OP_MORE, "__gt__"},
        {OX_BINARY_OP_LESS_EQUAL, "__le__"},
        {OX_BINARY_OP_MORE_EQUAL, "__ge__"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ox_obj_t s = S({1});
        EXPECT_RAISES(ox_binary_op(c.op, s, list_of({small(1), small(2)})),
                      std::string("TypeError: unsupported types for ") + c.name + ": 'set', 'list'");
        // A view of a dict's keys is refused as well, however set-like it is, and the message
        // names the operand types from left to right.
        EXPECT_RAISES(ox_binary_op(c.op, F({1}), call_method(ox_obj_new_dict(0), "keys")),
                      std::string("TypeError: unsupported types for ") + c.name + ": 'frozenset', 'dict_view'");
        // A refused operator, in place or not, must leave the left set untouched.
        EXPECT_EQ(members(s), std::vector<int>{1});
    }
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, S({1}), list_of({small(1)})), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, F({1}), ints({1})), ox_const_false);
    // The methods take any iterable.
    EXPECT_EQ(call_method(S({1}), "issubset", {list_of({small(1), small(2)})}), ox_const_true);
    EXPECT_EQ(members(call_method(S({1}), "union", {ints({2})})), (std::vector<int>{1, 2}));
}

// First come the general properties, then the exact formula for several kinds of member, and last
// the use that depends on them: finding an equal frozenset in a set or a dict.
TEST_F(VmTest, SetHashing) {
    ox_obj_t h0 = ox_unary_op(OX_UNARY_OP_HASH, F({}));
    EXPECT_TRUE(ox_obj_is_small_int(h0));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, F({})), h0);
    // Independent of insertion order and table size.
    ox_obj_t a = F({1, 2, 3});
    // Equal to a, but built from repeated items in another order. It is used again at the end as a
    // key that is equal to a without being the same object.
    ox_obj_t b = call(type_obj(&ox_type_frozenset), {ints({3, 3, 2, 1, 2})});
    ox_obj_t c = F({1, 2, 3, 4});
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, a), ox_unary_op(OX_UNARY_OP_HASH, b));
    // The two differ by one member, whose hash is added to the sum.
    EXPECT_NE(ox_unary_op(OX_UNARY_OP_HASH, a), ox_unary_op(OX_UNARY_OP_HASH, c));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, S({})), "TypeError: unsupported type for __hash__: 'set'");
    // The seed (the empty frozenset's hash) plus the sum of the items'
    // hashes, wrapped into the small-int range.
    auto wrap = [](int64_t v) {
        // The number of distinct small ints, computed in 64 bits because it may not fit the
        // machine word.
        const int64_t span = int64_t{OX_SMALL_INT_MAX} - OX_SMALL_INT_MIN + 1;
        // Shifts the value so that the range starts at 0, reduces it, and shifts back. The
        // remainder of a negative number is negative in C++, hence the added span and second
        // remainder. For example, OX_SMALL_INT_MAX + 1 shifts to span, reduces to 0 and comes out
        // as OX_SMALL_INT_MIN.
        return ((v - OX_SMALL_INT_MIN) % span + span) % span + OX_SMALL_INT_MIN;
    };
    const int64_t seed = ox_obj_small_int_value(h0);
    struct Case {
        const char *what;
        ox_obj_t items;
    } cases[] = {
        {"one int", ints({5})},
        {"ints of both signs", ints({-7, 3, 12})},
        {"strings", tuple_of({str("a"), str("bc")})},
        {"sum above the range", tuple_of({small(OX_SMALL_INT_MAX), small(OX_SMALL_INT_MAX - 1), small(1)})},
        {"sum below the range", tuple_of({small(OX_SMALL_INT_MIN), small(OX_SMALL_INT_MIN + 1), small(-1)})},
        {"frozensets in a frozenset", tuple_of({F({}), F({1, 2})})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Summed in 64 bits without wrapping on the way; wrapping once at the end gives the same
        // value as wrapping after each item. The items in each row must be distinct, as a repeat
        // would be added here but not by the set.
        int64_t sum = seed;
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(c.items, &n, &items);
        for (size_t i = 0; i < n; i++) {
            sum += ox_obj_small_int_value(ox_unary_op(OX_UNARY_OP_HASH, items[i]));
        }
        ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, call(type_obj(&ox_type_frozenset), {c.items}));
        ASSERT_TRUE(ox_obj_is_small_int(h));
        EXPECT_EQ(ox_obj_small_int_value(h), wrap(sum));
    }
    // Frozensets serve as set members and dict keys.
    ox_obj_t outer = call(type_obj(&ox_type_set), {tuple_of({a})});
    // Looked up with b although a was stored, so this needs equal hashes as well as equality; the
    // dict lookup below does the same.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, b, outer), ox_const_true);
    ox_obj_t d = ox_obj_new_dict(0);
    ox_obj_dict_store(d, a, small(1));
    EXPECT_EQ(ox_obj_dict_get(d, b), small(1));
}

TEST_F(VmTest, SetPrinting) {
    EXPECT_EQ(repr(S({})), "set()");
    EXPECT_EQ(repr(F({})), "frozenset()");
    EXPECT_EQ(repr(S({1})), "{1}");
    EXPECT_EQ(repr(F({7})), "frozenset({7})");
    // Members are printed in their repr form even when the set is printed as str, so the quotes
    // stay.
    EXPECT_EQ(print_to_string(call(type_obj(&ox_type_set), {tuple_of({str("a")})}), PRINT_STR), "{'a'}");
    EXPECT_EQ(repr(call(type_obj(&ox_type_frozenset), {tuple_of({F({})})})), "frozenset({frozenset()})");
    // The order of two members depends on their hashes, so either order is accepted.
    std::string two = repr(S({1, 2}));
    EXPECT_TRUE(two == "{1, 2}" || two == "{2, 1}") << two;
    // JSON has no notation for a set, so printing one in that form raises.
    EXPECT_RAISES(print_to_string(S({1}), PRINT_JSON), "TypeError: can't convert set to json");
}

TEST_F(VmTest, SetCopyAndIterationMemory) {
    ox_obj_t s = S({});
    // Fills the set with the multiples of 3 from 0 to 117; taking out 9 afterwards leaves 39
    // members and a table that has seen a removal.
    for (int i = 0; i < 40; i++) {
        call_method(s, "add", {small(i * 3)});
    }
    call_method(s, "discard", {small(9)});
    ox_set_t *src = &static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(s))->set;
    ox_obj_t f = call(type_obj(&ox_type_frozenset), {s});
    // copy: the record and one block copy of the table, same type.
    for (ox_obj_t orig : {s, f}) {
        ox_set_t *o = &static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(orig))->set;
        // Measured tightly around the call, so that the difference holds only what copy allocated.
        size_t before = heap_used();
        ox_obj_t copy = call_method(orig, "copy");
        size_t after = heap_used();
        ox_set_t *c = &static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(copy))->set;
        EXPECT_EQ(ox_obj_get_type(copy), ox_obj_get_type(orig));
        EXPECT_NE(copy, orig);
        // Must hold before the memcmp below, which reads o->alloc slots from both tables.
        ASSERT_EQ(c->alloc, o->alloc);
        EXPECT_EQ(c->used, o->used);
        // The raw slots are compared, so each entry has to sit at the same position; a copy
        // rebuilt by inserting the members might place them differently.
        EXPECT_EQ(memcmp(c->table, o->table, o->alloc * sizeof(ox_obj_t)), 0);
        // The heap may grow by the new record and its table and nothing else, so a temporary
        // object or a regrown table would show up.
        EXPECT_EQ(after - before, gc_nbytes(OX_OBJ_TO_PTR(copy)) + gc_nbytes(c->table));
    }
    // Iteration in the caller's buffer allocates nothing.
    size_t before = heap_used();
    long sum = 0;
    size_t count = 0;
    // Ten rounds over both sets, so that even a small allocation per iteration would move the heap
    // figure.
    for (int round = 0; round < 10; round++) {
        for (ox_obj_t o : {s, f}) {
            ox_obj_iter_buf_t buf;
            ox_obj_t it = ox_getiter(o, &buf);
            ox_obj_t item;
            while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
                sum += ox_obj_small_int_value(item);
                count++;
            }
        }
    }
    EXPECT_EQ(heap_used(), before);
    EXPECT_EQ(count, 10u * 2 * 39);
    // The numbers 0 to 39 add up to 780, so the multiples of 3 add up to 2340, and 2331 without
    // the 9. Over 10 rounds and 2 sets that is 46620.
    EXPECT_EQ(sum, 10L * 2 * (3 * 780 - 9));
    EXPECT_EQ(src->used, 39u);
}

TEST_F(VmTest, SetCopyTakesTheTableAsAFinaliserLeftIt) {
    // The copy's table allocation collects, and a finaliser empties the set
    // meanwhile (as a __del__ may): the copy is of the set as it then is.
    for (const ox_obj_type_t *type : {&ox_type_set, &ox_type_frozenset}) {
        SCOPED_TRACE(qstr_str(type->name));
        ox_obj_t s = call(type_obj(type), {ints({1, 2, 3, 4, 5, 6, 7, 8, 9})});
        const ox_set_t *set = &static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(s))->set;
        oxtest::finalise_fillers_t fillers = {};
        // Plays the part of the finaliser's body: it empties the set through the native call,
        // which works for a frozenset too, although that type offers no clear to Python code.
        auto empty = [](ox_obj_t t) { ox_set_clear(&static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(t))->set); };
        // Prepares the heap for an allocation the size of the set's table, which is the one copy
        // is about to make. If this can't be arranged the test stops, as it would prove nothing.
        ASSERT_TRUE(oxtest::finalise_in_alloc_of(set->alloc * sizeof(ox_obj_t), s, empty, fillers));
        ox_obj_t copy = OX_OBJ_NULL;
        // A raise is caught so that the fillers below are released in either case.
        ox_obj_t exc = catch_raise([&] { copy = call_method(s, "copy"); });
        // Released before the next ASSERT, since a failing ASSERT returns from the test at once.
        oxtest::finalise_release(fillers);
        ASSERT_EQ(exc, OX_OBJ_NULL) << exc_text(exc);
        // Confirms that the finaliser ran, and ran once; without this the checks below could not
        // be put down to it.
        EXPECT_EQ(oxtest::finalise_runs, 1);
        EXPECT_EQ(set->used, 0u);
        EXPECT_EQ(ox_obj_get_type(copy), type);
        EXPECT_EQ(repr(copy), type == &ox_type_set ? "set()" : "frozenset()");
        // The copy must still be a working set and not just print as empty: its table has to
        // accept a new member and find it again.
        ox_obj_set_store(copy, small(4));
        EXPECT_EQ(members(copy), std::vector<int>{4});
    }
}
