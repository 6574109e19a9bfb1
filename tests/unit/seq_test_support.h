// Helpers of the list, tuple and sequence tests: slices written as integers
// (N for an omitted bound), subscription, lists and tuples of small ints,
// JSON printing with a chosen separator, order cases, and iteration in a
// buffer on the stack.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/misc.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"

namespace seqtest {

constexpr ox_int_t N = INTPTR_MIN;  // an omitted slice bound (None)

inline ox_obj_t bound(ox_int_t v) { return v == N ? ox_const_none : oxtest::small(v); }
inline ox_obj_t slice(ox_int_t start, ox_int_t stop, ox_int_t step = N) {
    return ox_obj_new_slice(bound(start), bound(stop), bound(step));
}
inline ox_obj_t get(ox_obj_t base, ox_obj_t index) { return ox_obj_subscr(base, index, OX_OBJ_SENTINEL); }

// Lists and tuples of small ints. The braced forms keep their items on the
// stack, so they may stand in a statement that raises.
template <typename Ints>
ox_obj_t int_list_from(const Ints &v) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (ox_int_t x : v) {
        ox_obj_list_append(l, oxtest::small(x));
    }
    return l;
}
inline ox_obj_t int_list(std::initializer_list<ox_int_t> v) { return int_list_from(v); }
inline ox_obj_t int_list(const std::vector<ox_int_t> &v) { return int_list_from(v); }
template <typename Ints>
ox_obj_t int_tuple_from(const Ints &v) {
    ox_obj_list_t *l = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(int_list_from(v)));
    return ox_obj_new_tuple(l->len, l->items);
}
inline ox_obj_t int_tuple(std::initializer_list<ox_int_t> v) { return int_tuple_from(v); }
inline ox_obj_t int_tuple(const std::vector<ox_int_t> &v) { return int_tuple_from(v); }

inline bool raises_type(ox_obj_t exc, const ox_obj_type_t *type) {
    return exc != OX_OBJ_NULL && ox_obj_exception_match(exc, type);
}

// The JSON form with item separator sep (oxtest::print_to_string uses ", ").
inline std::string json(ox_obj_t o, const char *sep) {
    std::string out;
    ox_print_ext_t ext = {{&out, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }},
                          sep, ": "};
    ox_obj_print_helper(&ext.base, o, PRINT_JSON);
    return out;
}

// Pairs of int sequences with how the first compares to the second, by
// Python's lexicographic rule; the list and tuple tests run them on their
// own type.
struct OrderCase {
    std::vector<ox_int_t> x, y;
    bool lt, eq;
};
inline const OrderCase kOrderCases[] = {
    {{1, 2}, {1, 2, 0}, true, false}, {{1, 3}, {1, 2, 9}, false, false}, {{}, {}, false, true},
    {{1, 2}, {1, 2}, false, true},    {{}, {1}, true, false},            {{0}, {}, false, false},
    {{2}, {1, 9}, false, false},      {{1, 2, 3}, {1, 2, 4}, true, false},
};
// Expects all six comparisons of x with y to follow from lt and eq.
inline void expect_order(ox_obj_t x, ox_obj_t y, bool lt, bool eq) {
    SCOPED_TRACE(oxtest::repr(x) + " vs " + oxtest::repr(y));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, x, y), ox_obj_new_bool(lt));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS_EQUAL, x, y), ox_obj_new_bool(lt || eq));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, x, y), ox_obj_new_bool(eq));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, x, y), ox_obj_new_bool(!eq));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, x, y), ox_obj_new_bool(!lt));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, x, y), ox_obj_new_bool(!lt && !eq));
}

// Iterates seq (of small ints) rounds times as a for loop does, through an
// iterator buffer on the stack; expects the iterator to be that buffer and
// the heap's use to stay as it was. Returns the sum of the items seen.
inline ox_int_t sum_iterating_in_buffer(ox_obj_t seq, int rounds) {
    size_t before = oxtest::heap_used();
    ox_int_t sum = 0;
    for (int round = 0; round < rounds; round++) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(seq, &iter_buf);
        EXPECT_EQ(iter, OX_OBJ_FROM_PTR(&iter_buf));
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            sum += ox_obj_small_int_value(item);
        }
    }
    EXPECT_EQ(oxtest::heap_used(), before);
    return sum;
}

}  // namespace seqtest
