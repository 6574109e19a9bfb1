// Lists, tuples, slices and ranges checked against CPython: operations whose
// expected results (and the list afterwards) CPython computed at build time
// (tools/gen_seq_cases.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::call_method;
using oxtest::small;
using oxtest::type_obj;

namespace {

// Generated tables of plain integers and strings are replayed against the runtime. For each row a
// test builds the objects, runs the operation inside cpython_outcome, which turns a result or a
// raised exception into text, and compares that text with the row's expected string. List rows
// also compare the list left behind, so a change made before an exception shows up too. The case
// structs come before the generated include because its rows are written in terms of them.
constexpr int NONE = -2147483647 - 1;  // stands for None in an integer argument

// The operation decides how the numbers are read: slice operations use all three args, index
// operations only args[0], and the searches take other[0] as the value to find.
struct ListCase {
    size_t n_items;
    int items[8];
    const char *op;
    int args[3];
    size_t n_other;
    int other[3];
    const char *expected;  // the result's repr, or "!" and the exception type
    const char *after;     // the list's repr afterwards
};

// Only the first n_x and n_y entries of the arrays count; the rest are padding.
struct CompareCase {
    const char *kind;  // "ll", "tt" or "lt": list or tuple on each side
    size_t n_x;
    int x[3];
    const char *op;
    size_t n_y;
    int y[3];
    const char *expected;
};

// The kind gives the fields their meaning. For "indices", ints[0..2] is the slice and extra the
// length. The range kinds read ints[0..2] as start, stop and step; "rget" then uses extra as an
// index and "rslice" uses ints[3..5] as a slice. For "tslice", extra is the tuple's length and
// ints[0..1] are the bounds.
struct SliceRangeCase {
    const char *kind;
    int ints[6];
    int extra;
    const char *expected;
};

#include "genhdr/seq_cases.inc"

ox_obj_t arg(int v) { return v == NONE ? ox_const_none : small(v); }
// Replaces NONE by the value to use when the argument is absent: int_or(NONE, -1) gives -1, while
// int_or(2, -1) gives 2.
ox_obj_t int_or(int v, ox_int_t dflt) { return small(v == NONE ? dflt : v); }

ox_obj_t ints_list(size_t n, const int *v) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ox_obj_list_append(list, small(v[i]));
    }
    return list;
}

// The local array holds eight items, so n must not exceed 8; the compare cases pass at most 3.
ox_obj_t ints_tuple(size_t n, const int *v) {
    ox_obj_t items[8];
    for (size_t i = 0; i < n; i++) {
        items[i] = small(v[i]);
    }
    return ox_obj_new_tuple(n, items);
}

// Builds each kind of operand up front, whichever the operation needs, then picks the operation by
// name. It runs inside cpython_outcome, so it may leave by a raise at almost any call.
ox_obj_t list_op(const ListCase &c, ox_obj_t list) {
    // No host-allocating locals here: a raise skips their destructors.
    const std::string_view op = c.op;
    ox_obj_t other = ints_list(c.n_other, c.other);
    // An empty other makes the search look for 0.
    ox_obj_t needle = c.n_other ? small(c.other[0]) : small(0);
    ox_obj_t slice = ox_obj_new_slice(arg(c.args[0]), arg(c.args[1]), arg(c.args[2]));
    ox_obj_t index = int_or(c.args[0], 0);
    // The third argument of ox_obj_subscr selects the action: the sentinel loads, OX_OBJ_NULL
    // deletes, and any other object is stored.
    if (op == "get") return ox_obj_subscr(list, index, OX_OBJ_SENTINEL);
    if (op == "getslice") return ox_obj_subscr(list, slice, OX_OBJ_SENTINEL);
    // Stores and deletes are statements in Python and have no value, so the comma expression
    // supplies None as the outcome.
    if (op == "setslice") return ox_obj_subscr(list, slice, other), ox_const_none;
    if (op == "delslice") return ox_obj_subscr(list, slice, OX_OBJ_NULL), ox_const_none;
    if (op == "del") return ox_obj_subscr(list, index, OX_OBJ_NULL), ox_const_none;
    if (op == "set") return ox_obj_subscr(list, index, small(9)), ox_const_none;
    if (op == "insert") return call_method(list, "insert", {index, small(9)});
    // "pop" passes an index, -1 when the row has none, while "pop0" below calls the method with no
    // argument at all.
    if (op == "pop") return call_method(list, "pop", {int_or(c.args[0], -1)});
    if (op == "pop0") return call_method(list, "pop");
    if (op == "index") return call_method(list, "index", {needle});
    if (op == "index2") return call_method(list, "index", {needle, index});
    if (op == "count") return call_method(list, "count", {needle});
    if (op == "remove") return call_method(list, "remove", {needle});
    if (op == "sort") return call_method(list, "sort");
    if (op == "sortrev") return call_method(list, "sort", {}, {{"reverse", ox_const_true}});
    if (op == "reverse") return call_method(list, "reverse");
    if (op == "mul") return ox_binary_op(OX_BINARY_OP_MULTIPLY, list, int_or(c.args[0], 2));
    // A name in the table that this chain doesn't know fails the test instead of passing as a None
    // result.
    ADD_FAILURE() << "unknown operation " << op;
    return ox_const_none;
}

// Formats integers for failure messages: {1, NONE, 3} becomes "1, None, 3", and n = 0 gives an
// empty string.
std::string show_args(const int *v, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += (i ? ", " : "") + (v[i] == NONE ? std::string("None") : std::to_string(v[i]));
    }
    return s;
}

class SeqCpython : public oxtest::VmTest {};

TEST_F(SeqCpython, ListOperationsGiveCPythonsResults) {
    for (const ListCase &c : list_cases) {
        ox_obj_t list = ints_list(c.n_items, c.items);
        // Taken before the operation, which may change the list, so that a failure message shows
        // the starting state.
        std::string before = oxtest::repr(list);
        std::string got = oxtest::cpython_outcome([&] { return list_op(c, list); });
        std::string where = before + " " + c.op + "(" + show_args(c.args, 3) + ") other [" +
                            show_args(c.other, c.n_other) + "]";
        EXPECT_EQ(got, c.expected) << where;
        // Checked after a raise as well, since a failed operation must leave the list as CPython
        // does.
        EXPECT_EQ(oxtest::repr(list), c.after) << where;
    }
}

TEST_F(SeqCpython, ComparisonsGiveCPythonsResults) {
    static const struct {
        const char *text;
        ox_binary_op_t op;
    } ops[] = {{"<", OX_BINARY_OP_LESS},        {"<=", OX_BINARY_OP_LESS_EQUAL}, {"==", OX_BINARY_OP_EQUAL},
               {"!=", OX_BINARY_OP_NOT_EQUAL}, {">", OX_BINARY_OP_MORE},        {">=", OX_BINARY_OP_MORE_EQUAL}};
    for (const CompareCase &c : compare_cases) {
        // The first letter of kind chooses the type of x and the second that of y, so "lt"
        // compares a list with a tuple.
        ox_obj_t x = c.kind[0] == 'l' ? ints_list(c.n_x, c.x) : ints_tuple(c.n_x, c.x);
        ox_obj_t y = c.kind[1] == 'l' ? ints_list(c.n_y, c.y) : ints_tuple(c.n_y, c.y);
        ox_binary_op_t op = OX_BINARY_OP_EQUAL;
        for (const auto &o : ops) {
            if (strcmp(o.text, c.op) == 0) {
                op = o.op;
            }
        }
        EXPECT_EQ(oxtest::cpython_outcome([&] { return ox_binary_op(op, x, y); }), c.expected)
            << oxtest::repr(x) << " " << c.op << " " << oxtest::repr(y);
    }
}

TEST_F(SeqCpython, SlicesAndRangesGiveCPythonsResults) {
    for (const SliceRangeCase &c : slice_range_cases) {
        std::string kind = c.kind;
        const int *v = c.ints;
        // The strings kind and got live outside the lambda, because a raise from inside it would
        // skip the destructors of its own locals.
        std::string got = oxtest::cpython_outcome([&] {
            ox_obj_t range = OX_OBJ_NULL;
            // These two kinds read ints as slice bounds, where NONE may stand, so no range is
            // built from them.
            if (kind != "indices" && kind != "tslice") {
                range = call(type_obj(&ox_type_range), {small(v[0]), small(v[1]), small(v[2])});
            }
            if (kind == "indices") {
                ox_obj_t s = ox_obj_new_slice(arg(v[0]), arg(v[1]), arg(v[2]));
                return call_method(s, "indices", {small(c.extra)});
            }
            if (kind == "rlen") return ox_obj_len(range);
            if (kind == "rlist") return call(type_obj(&ox_type_list), {range});
            if (kind == "rget") return ox_obj_subscr(range, small(c.extra), OX_OBJ_SENTINEL);
            if (kind == "rslice") {
                ox_obj_t s = ox_obj_new_slice(arg(v[3]), arg(v[4]), arg(v[5]));
                // The sliced range is expanded into a list, so the comparison is about the items
                // it yields and not about how a range prints.
                return call(type_obj(&ox_type_list), {ox_obj_subscr(range, s, OX_OBJ_SENTINEL)});
            }
            // Reached by the remaining kind, "tslice": a tuple of 0 to extra - 1, at most 16
            // items, sliced with no step.
            ox_obj_t items[16];
            for (int i = 0; i < c.extra; i++) {
                items[i] = small(i);
            }
            ox_obj_t t = ox_obj_new_tuple(static_cast<size_t>(c.extra), items);
            return ox_obj_subscr(t, ox_obj_new_slice(arg(v[0]), arg(v[1]), ox_const_none), OX_OBJ_SENTINEL);
        });
        EXPECT_EQ(got, c.expected) << kind << "(" << show_args(v, 6) << ") extra " << c.extra;
    }
}

}  // namespace
