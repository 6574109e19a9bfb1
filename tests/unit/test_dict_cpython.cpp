// Dicts, OrderedDicts, sets and frozensets checked against CPython: single
// operations whose expected results CPython computed at build time
// (tools/gen_dict_cases.py). Plain dicts and sets iterate in table-slot
// order, so their contents are compared sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::type_obj;

namespace {

// One generated row for the expression x op y. The arrays have a fixed size of six, so the counts
// say how many leading entries belong to the case, and the rest is not read.
struct SetCase {
    const char *x_kind;  // "set" or "frozenset"
    size_t n_x;
    int x[6];
    // Either an operator found in the table of set_op or the name of a method called on x with y
    // as its argument.
    const char *op;
    const char *y_kind;  // "set", "frozenset" or "list"
    size_t n_y;
    int y[6];
    const char *expected;  // a set as "set[sorted items]", else the repr, or "!" and the exception type
};

struct DictCase {
    bool ordered;
    size_t n_pairs;
    // Keys and values alternate: pair i is pairs[2 * i] and pairs[2 * i + 1], so n_pairs may be 5
    // at most.
    int pairs[10];
    const char *op;
    int k, v;
    const char *expected;
    const char *after;  // the items afterwards: in order for an OrderedDict, sorted for a dict
};

#include "genhdr/dict_cases.inc"

// The items of an iterable, by iteration (the host vector holds handles of
// objects that the container itself keeps alive).
std::vector<ox_obj_t> items_of(ox_obj_t iterable) {
    std::vector<ox_obj_t> out;
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(iterable, &buf);
    // The iterator may live in buf on this frame, so it has to be used up before the function
    // returns.
    for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        out.push_back(x);
    }
    return out;
}

std::string show(ox_obj_t v) {
    const ox_obj_type_t *type = ox_obj_get_type(v);
    if (type != &ox_type_set && type != &ox_type_frozenset) {
        return repr(v);
    }
    std::vector<ox_int_t> ints;
    for (ox_obj_t x : items_of(v)) {
        // Holds only for small ints, so the cases must not put other items in a set whose contents
        // are shown.
        ints.push_back(ox_obj_small_int_value(x));
    }
    // Slot order depends on the table; sorted, {3, 1} gives "set[1, 3]" however it was filled.
    std::sort(ints.begin(), ints.end());
    std::string s = std::string(qstr_str(type->name)) + "[";
    for (size_t i = 0; i < ints.size(); i++) {
        s += (i ? ", " : "") + std::to_string(ints[i]);
    }
    return s + "]";
}

ox_obj_t ints_list(size_t n, const int *v) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ox_obj_list_append(list, small(v[i]));
    }
    return list;
}

// Builds the operand through the type's own constructor, so repeated numbers collapse as in
// CPython. A "list" stays as it is, which gives the operators and methods a right operand that is
// not a set.
ox_obj_t make_set(const char *kind, size_t n, const int *v) {
    ox_obj_t list = ints_list(n, v);
    std::string k = kind;
    if (k == "list") {
        return list;
    }
    return call(type_obj(k == "set" ? &ox_type_set : &ox_type_frozenset), {list});
}

ox_obj_t set_op(const char *op_text, ox_obj_t a, ox_obj_t b) {
    // A view allocates nothing, which matters because the operation below may raise and skip
    // destructors.
    const std::string_view op = op_text;
    static const struct {
        const char *text;
        ox_binary_op_t op;
    } ops[] = {{"|", OX_BINARY_OP_OR},           {"&", OX_BINARY_OP_AND},
               {"-", OX_BINARY_OP_SUBTRACT},     {"^", OX_BINARY_OP_XOR},
               {"<", OX_BINARY_OP_LESS},         {"<=", OX_BINARY_OP_LESS_EQUAL},
               {"==", OX_BINARY_OP_EQUAL},       {"!=", OX_BINARY_OP_NOT_EQUAL},
               {">", OX_BINARY_OP_MORE},         {">=", OX_BINARY_OP_MORE_EQUAL},
               {"|=", OX_BINARY_OP_INPLACE_OR},  {"&=", OX_BINARY_OP_INPLACE_AND},
               {"-=", OX_BINARY_OP_INPLACE_SUBTRACT}, {"^=", OX_BINARY_OP_INPLACE_XOR}};
    for (const auto &o : ops) {
        if (op == o.text) {
            return ox_binary_op(o.op, a, b);
        }
    }
    ox_obj_t r = call_method(a, op_text, {b});
    // The in-place methods (their names end in "update") return None in CPython, so the changed
    // left operand is shown instead.
    return op.ends_with("update") ? a : r;
}

TEST(SetCpython, SetOperationsGiveCPythonsResults) {
    oxtest::vm_start();
    for (const SetCase &c : set_cases) {
        ox_obj_t a = make_set(c.x_kind, c.n_x, c.x);
        ox_obj_t b = make_set(c.y_kind, c.n_y, c.y);
        // Built before the operation runs, since "|=" or an update changes a itself.
        std::string where = show(a) + " " + c.op + " " + show(b);
        EXPECT_EQ(oxtest::cpython_outcome([&] { return set_op(c.op, a, b); }, show), c.expected) << where;
    }
    oxtest::vm_stop();
}

ox_obj_t dict_op(const DictCase &c, ox_obj_t d, ox_obj_t dict_type) {
    // No host-allocating locals here: a raise skips their destructors.
    const std::string_view op = c.op;
    ox_obj_t k = small(c.k), v = small(c.v);
    // An assignment or deletion has no value in Python, so both report None; their effect shows in
    // the items compared afterwards.
    if (op == "set") return ox_obj_subscr(d, k, v), ox_const_none;
    if (op == "del") return ox_obj_subscr(d, k, OX_OBJ_NULL), ox_const_none;
    if (op == "pop") return call_method(d, "pop", {k});
    if (op == "pop2") return call_method(d, "pop", {k, v});
    if (op == "get") return call_method(d, "get", {k});
    if (op == "get2") return call_method(d, "get", {k, v});
    if (op == "setdefault") return call_method(d, "setdefault", {k, v});
    if (op == "update") {
        // With k = 3 and v = 9 this adds 3: 9, then 2: 3, then 'extra': 1, so one call covers both
        // the pair list and the keyword form.
        ox_obj_t pairs = oxtest::list_of({oxtest::tuple_of({k, v}), oxtest::tuple_of({small(c.v % 7), k})});
        return call_method(d, "update", {pairs}, {{"extra", small(1)}});
    }
    if (op == "in") return ox_binary_op(OX_BINARY_OP_CONTAINS, d, k);
    if (op == "len") return ox_obj_len(d);
    if (op == "popitem") return call_method(d, "popitem");
    if (op == "move_to_end") return call_method(d, "move_to_end", {k});
    if (op == "move_to_front") return call_method(d, "move_to_end", {k, ox_const_false});
    // Compares d with a second dict of the same type built from its own items. The order matters
    // between two OrderedDicts and not between plain dicts, so a reversed copy tells the two types
    // apart.
    if (op == "eq_same_order" || op == "eq_reversed") {
        ox_obj_t items = call(type_obj(&ox_type_list), {call_method(d, "items")});
        if (op == "eq_reversed") {
            call_method(items, "reverse");
        }
        return ox_binary_op(OX_BINARY_OP_EQUAL, d, call(dict_type, {items}));
    }
    if (op == "clear") return call_method(d, "clear");
    if (op == "copy_then_set") {
        ox_obj_t copy = call_method(d, "copy");
        ox_obj_subscr(copy, k, v);
        // Gives 1 when k was new and 0 when it was present. A copy sharing its table with d would
        // give 0 for a new key as well.
        return small(ox_obj_small_int_value(ox_obj_len(copy)) - ox_obj_small_int_value(ox_obj_len(d)));
    }
    ADD_FAILURE() << "unknown operation " << op;
    return ox_const_none;
}

// The items of d as a list of pairs: in order, or sorted as the generator
// sorts them (int keys before str keys, then by the key's text).
std::string items_text(ox_obj_t d, bool ordered) {
    std::vector<std::pair<std::pair<int, std::string>, std::string>> items;
    for (ox_obj_t item : items_of(call_method(d, "items"))) {
        size_t n;
        ox_obj_t *kv;
        ox_obj_get_array(item, &n, &kv);
        // The text of the key decides within one kind, so the keys 9, 10 and 'extra' come out as
        // 10, 9, 'extra'.
        items.push_back({{ox_obj_is_str(kv[0]) ? 1 : 0, oxtest::print_to_string(kv[0])}, repr(item)});
    }
    if (!ordered) {
        std::sort(items.begin(), items.end());
    }
    std::string s = "[";
    for (size_t i = 0; i < items.size(); i++) {
        s += (i ? ", " : "") + items[i].second;
    }
    return s + "]";
}

TEST(DictCpython, DictOperationsGiveCPythonsResults) {
    oxtest::vm_start();
    for (const DictCase &c : dict_cases) {
        ox_obj_t dict_type = type_obj(c.ordered ? &ox_type_ordereddict : &ox_type_dict);
        ox_obj_t pairs = ox_obj_new_list(0, nullptr);
        for (size_t i = 0; i < c.n_pairs; i++) {
            ox_obj_list_append(pairs, oxtest::tuple_of({small(c.pairs[2 * i]), small(c.pairs[2 * i + 1])}));
        }
        ox_obj_t d = call(dict_type, {pairs});
        std::string where = repr(d) + " " + c.op + "(" + std::to_string(c.k) + ", " + std::to_string(c.v) + ")";
        EXPECT_EQ(oxtest::cpython_outcome([&] { return dict_op(c, d, dict_type); }, show), c.expected) << where;
        // Checked after a raising operation too, so a failed call must leave the same items behind
        // as in CPython.
        EXPECT_EQ(items_text(d, c.ordered), c.after) << where;
    }
    oxtest::vm_stop();
}

}  // namespace
