// Deques: construction, appends and pops at both ends with and without the
// overflow flag, length, truth, d[i] load and store, extend (also from the
// deque itself), iteration in the caller's buffer, and a long random run
// against a model over ring sizes that do not divide the machine word; and
// the collections module that holds the type.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objiter.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::tuple_of;
using oxtest::VmTest;

namespace {

ox_obj_t deque_type() { return oxtest::type_obj(&ox_type_deque); }

ox_obj_t deque(ox_obj_t iterable, ox_int_t maxlen) { return oxtest::call(deque_type(), {iterable, small(maxlen)}); }
ox_obj_t deque(ox_obj_t iterable, ox_int_t maxlen, ox_int_t flags) {
    return oxtest::call(deque_type(), {iterable, small(maxlen), small(flags)});
}

// The items of an iterable, as list(iterable) prints them.
std::string items(ox_obj_t iterable) { return repr(oxtest::call(oxtest::type_obj(&ox_type_list), {iterable})); }

ox_int_t len_of(ox_obj_t o) { return ox_obj_small_int_value(ox_obj_len(o)); }

// Free slots hold nothing for the collector to keep alive: the number of
// non-null slots is the length.
size_t live_slots(ox_obj_t d) {
    const ox_obj_deque_t *rec = static_cast<const ox_obj_deque_t *>(OX_OBJ_TO_PTR(d));
    size_t live = 0;
    for (size_t i = 0; i < rec->alloc; i++) {
        live += rec->items[i] != OX_OBJ_NULL;
    }
    return live;
}

// An index whose conversion to an int pops two items off the left of a
// deque, as an index of a user type with its own conversion can.
ox_obj_t shrinking_target;
ox_obj_t shrinking_index_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    (void)self_in;
    if (op != OX_UNARY_OP_INT_MAYBE) {
        return OX_OBJ_NULL;
    }
    call_method(shrinking_target, "popleft");
    call_method(shrinking_target, "popleft");
    return small(2);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(test_type_shrinking_index, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op,
                         shrinking_index_unary_op);

TEST_F(VmTest, DequeAppendDropsTheOldestWhenFull) {
    ox_obj_t d = deque(ox_const_empty_tuple, 2);
    EXPECT_FALSE(ox_obj_is_true(d));
    for (ox_int_t i = 1; i <= 3; i++) {
        EXPECT_EQ(call_method(d, "append", {small(i)}), ox_const_none);
    }
    EXPECT_EQ(items(d), "[2, 3]");
    EXPECT_EQ(len_of(d), 2);
    EXPECT_TRUE(ox_obj_is_true(d));
    // appendleft drops the newest (rightmost) item.
    call_method(d, "appendleft", {small(9)});
    EXPECT_EQ(items(d), "[9, 2]");
    EXPECT_EQ(repr(call_method(d, "pop")), "2");
    EXPECT_EQ(repr(call_method(d, "popleft")), "9");
    EXPECT_EQ(len_of(d), 0);
    EXPECT_RAISES(call_method(d, "pop"), "IndexError: empty");
    EXPECT_RAISES(call_method(d, "popleft"), "IndexError: empty");
    EXPECT_RAISES(call_method(deque(ox_const_empty_tuple, 2), "pop"), "IndexError: empty");
}

TEST_F(VmTest, DequeWithTheOverflowFlagRaisesFull) {
    ox_obj_t d = deque(ox_const_empty_tuple, 2, 1);
    call_method(d, "append", {small(1)});
    call_method(d, "append", {small(2)});
    EXPECT_RAISES(call_method(d, "append", {small(3)}), "IndexError: full");
    EXPECT_RAISES(call_method(d, "appendleft", {small(0)}), "IndexError: full");
    // Nothing was stored or dropped.
    EXPECT_EQ(items(d), "[1, 2]");
    call_method(d, "popleft");
    call_method(d, "appendleft", {small(0)});
    EXPECT_EQ(items(d), "[0, 2]");
    // Other flag bits do not matter; construction appends under the flag.
    EXPECT_EQ(items(deque(tuple_of({small(1), small(2), small(3)}), 3, 2)), "[1, 2, 3]");
    EXPECT_RAISES(deque(tuple_of({small(1), small(2), small(3)}), 2, 1), "IndexError: full");
    EXPECT_EQ(items(deque(tuple_of({small(1), small(2), small(3)}), 2)), "[2, 3]");
}

TEST_F(VmTest, DequeOfMaxlenZeroHoldsNothing) {
    ox_obj_t d = deque(tuple_of({small(1), small(2)}), 0);
    EXPECT_EQ(len_of(d), 0);
    call_method(d, "append", {small(3)});
    call_method(d, "appendleft", {small(4)});
    EXPECT_EQ(len_of(d), 0);
    EXPECT_EQ(items(d), "[]");
    EXPECT_RAISES(call_method(d, "pop"), "IndexError: empty");
    // Nothing is kept alive in the one slot.
    EXPECT_EQ(static_cast<ox_obj_deque_t *>(OX_OBJ_TO_PTR(d))->items[0], OX_OBJ_NULL);
    EXPECT_RAISES(call_method(deque(ox_const_empty_tuple, 0, 1), "append", {small(1)}), "IndexError: full");
}

TEST_F(VmTest, DequeConstructionErrors) {
    // A negative maxlen: ValueError without a message.
    ox_obj_t exc = oxtest::catch_raise([] { deque(ox_const_empty_tuple, -1); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(ox_obj_exception_get_native(exc)->args->len, 0u);
    EXPECT_RAISES(oxtest::call(deque_type(), {ox_const_empty_tuple}),
                  "TypeError: function missing 1 required positional arguments");
    EXPECT_RAISES(oxtest::call(deque_type(), {ox_const_empty_tuple, small(2), small(0), small(0)}),
                  "TypeError: function expected at most 3 arguments, got 4");
    EXPECT_RAISES(oxtest::call(deque_type(), {ox_const_empty_tuple}, {{"maxlen", small(2)}}),
                  "TypeError: function doesn't take keyword arguments");
    EXPECT_RAISES(deque(small(5), 2), "TypeError: 'int' object isn't iterable");
    EXPECT_RAISES(oxtest::call(deque_type(), {ox_const_empty_tuple, str("2")}),
                  "TypeError: can't convert str to int");
    // The largest maxlen asks for more slots than the word can size.
    exc = oxtest::catch_raise([] { oxtest::call(deque_type(), {ox_const_empty_tuple, ox_obj_new_int(2147483647)}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_MemoryError));
}

TEST_F(VmTest, DequeIndexingFromTheLeftEnd) {
    ox_obj_t d = deque(ox_const_empty_tuple, 3);
    // Wrap the ring so that the left end sits past the middle of the slots.
    for (ox_int_t i = 0; i < 5; i++) {
        call_method(d, "append", {small(i)});
    }
    EXPECT_EQ(items(d), "[2, 3, 4]");
    EXPECT_EQ(repr(ox_obj_subscr(d, small(0), OX_OBJ_SENTINEL)), "2");
    EXPECT_EQ(repr(ox_obj_subscr(d, small(2), OX_OBJ_SENTINEL)), "4");
    EXPECT_EQ(repr(ox_obj_subscr(d, small(-1), OX_OBJ_SENTINEL)), "4");
    EXPECT_EQ(repr(ox_obj_subscr(d, small(-3), OX_OBJ_SENTINEL)), "2");
    EXPECT_EQ(ox_obj_subscr(d, small(1), small(30)), ox_const_none);
    EXPECT_EQ(items(d), "[2, 30, 4]");
    EXPECT_RAISES(ox_obj_subscr(d, small(3), OX_OBJ_SENTINEL), "IndexError: index out of range");
    EXPECT_RAISES(ox_obj_subscr(d, small(-4), small(0)), "IndexError: index out of range");
    EXPECT_RAISES(ox_obj_subscr(d, str("0"), OX_OBJ_SENTINEL), "TypeError: deque indices must be integers, not str");
    EXPECT_RAISES(ox_obj_subscr(d, small(0), OX_OBJ_NULL), "TypeError: 'deque' object doesn't support item deletion");
    EXPECT_RAISES(ox_obj_subscr(deque(ox_const_empty_tuple, 3), small(0), OX_OBJ_SENTINEL),
                  "IndexError: index out of range");
}

// The index is converted before it is checked against the length, so a
// conversion that shrinks the deque cannot reach a freed slot.
TEST_F(VmTest, DequeIndexConversionThatShrinksTheDeque) {
    ox_obj_t index = OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &test_type_shrinking_index));
    struct Case {
        ox_int_t n_items;
        ox_obj_t value;  // OX_OBJ_SENTINEL: a load
        const char *error;
        const char *after;
    };
    const Case cases[] = {
        {3, OX_OBJ_SENTINEL, "IndexError: index out of range", "[3]"},
        {3, small(0), "IndexError: index out of range", "[3]"},
        {5, small(0), nullptr, "[3, 4, 0]"},
    };
    for (const Case &c : cases) {
        ox_obj_t d = deque(ox_const_empty_tuple, 5);
        for (ox_int_t i = 1; i <= c.n_items; i++) {
            call_method(d, "append", {small(i)});
        }
        shrinking_target = d;
        if (c.error != nullptr) {
            EXPECT_RAISES(ox_obj_subscr(d, index, c.value), c.error);
        } else {
            EXPECT_EQ(ox_obj_subscr(d, index, c.value), ox_const_none);
        }
        EXPECT_EQ(items(d), c.after);
        EXPECT_EQ(live_slots(d), static_cast<size_t>(len_of(d)));
    }
    ox_obj_t d = deque(tuple_of({small(1), small(2), small(3), small(4), small(5)}), 5);
    shrinking_target = d;
    EXPECT_EQ(repr(ox_obj_subscr(d, index, OX_OBJ_SENTINEL)), "5");
}

TEST_F(VmTest, DequeExtend) {
    ox_obj_t d = deque(tuple_of({small(1)}), 4);
    EXPECT_EQ(call_method(d, "extend", {tuple_of({small(2), small(3)})}), ox_const_none);
    EXPECT_EQ(items(d), "[1, 2, 3]");
    call_method(d, "extend", {ox_const_empty_tuple});
    EXPECT_EQ(items(d), "[1, 2, 3]");
    call_method(d, "extend", {tuple_of({small(4), small(5)})});
    EXPECT_EQ(items(d), "[2, 3, 4, 5]");
    EXPECT_RAISES(call_method(d, "extend", {small(1)}), "TypeError: 'int' object isn't iterable");
    EXPECT_RAISES(call_method(deque(ox_const_empty_tuple, 1, 1), "extend", {tuple_of({small(1), small(2)})}),
                  "IndexError: full");
}

// Extending a deque with itself appends a copy of its items (iterating it
// while appending would chase its own end for ever); extending it from its
// own iterator comes to an end too.
TEST_F(VmTest, DequeExtendWithItselfEnds) {
    ox_obj_t d = deque(tuple_of({small(1), small(2)}), 4);
    call_method(d, "extend", {d});
    EXPECT_EQ(items(d), "[1, 2, 1, 2]");
    ox_obj_t bounded = deque(tuple_of({small(1), small(2)}), 3);
    call_method(bounded, "extend", {bounded});
    EXPECT_EQ(items(bounded), "[2, 1, 2]");
    call_method(bounded, "extend", {bounded});
    EXPECT_EQ(items(bounded), "[2, 1, 2]");
    ox_obj_t full = deque(tuple_of({small(1), small(2)}), 2, 1);
    EXPECT_RAISES(call_method(full, "extend", {full}), "IndexError: full");

    // Mutation under a running iterator yields only live items and ends.
    ox_obj_t chased = deque(tuple_of({small(1), small(2)}), 3);
    call_method(chased, "extend", {ox_getiter(chased, nullptr)});
    EXPECT_EQ(len_of(chased), 3);
    ox_obj_t emptied = deque(tuple_of({small(1), small(2), small(3)}), 3);
    ox_obj_t it = ox_getiter(emptied, nullptr);
    EXPECT_EQ(repr(ox_iternext(it)), "1");
    call_method(emptied, "popleft");
    call_method(emptied, "popleft");
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
}

// Extending a deque with itself copies its items into a tuple first. That
// allocation may collect, and a finaliser may change the deque meanwhile
// (as a __del__ may): the copy is of the deque as the finaliser left it.
TEST_F(VmTest, DequeExtendWithItselfWhileAFinaliserChangesIt) {
    struct Case {
        const char *what;
        void (*change)(ox_obj_t d);
        const char *after;
    };
    const Case cases[] = {
        {"emptied",
         [](ox_obj_t d) {
             while (ox_obj_is_true(d)) {
                 call_method(d, "popleft");
             }
         },
         "[]"},
        {"popped", [](ox_obj_t d) { call_method(d, "pop"); }, "[0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6]"},
        // Maxlen 16: of the 9 + 9 items the two oldest go.
        {"grown", [](ox_obj_t d) { call_method(d, "append", {small(8)}); },
         "[2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8]"},
        {"refilled",
         [](ox_obj_t d) {
             call_method(d, "popleft");
             call_method(d, "append", {small(8)});
         },
         "[1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ox_obj_t d = deque(ox_const_empty_tuple, 16);
        for (ox_int_t i = 0; i < 8; i++) {
            call_method(d, "append", {small(i)});
        }
        oxtest::finalise_fillers_t fillers = {};
        ASSERT_TRUE(oxtest::finalise_in_alloc_of(sizeof(ox_obj_tuple_t) + 8 * sizeof(ox_obj_t), d, c.change, fillers));
        ox_obj_t exc = oxtest::catch_raise([&] { call_method(d, "extend", {d}); });
        oxtest::finalise_release(fillers);
        ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
        EXPECT_EQ(oxtest::finalise_runs, 1);
        EXPECT_EQ(live_slots(d), static_cast<size_t>(len_of(d)));
        EXPECT_EQ(items(d), c.after);
    }
}

TEST_F(VmTest, DequeIteratesInTheCallersBufferWithoutAllocating) {
    ox_obj_t d = deque(ox_const_empty_tuple, 5);
    for (ox_int_t i = 0; i < 8; i++) {
        call_method(d, "append", {small(i)});
    }
    ox_obj_iter_buf_t buf;
    size_t before = oxtest::heap_used();
    ox_int_t sum = 0;
    for (int pass = 0; pass < 100; pass++) {
        ox_obj_t it = ox_getiter(d, &buf);
        ASSERT_EQ(it, OX_OBJ_FROM_PTR(&buf));
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            sum += ox_obj_small_int_value(item);
        }
    }
    EXPECT_EQ(oxtest::heap_used(), before);
    EXPECT_EQ(sum, 100 * (3 + 4 + 5 + 6 + 7));
    // A deque has no printing of its own.
    EXPECT_EQ(repr(d), "<deque>");
}

// A long random run of every operation against a model, for ring sizes
// (maxlen + 1) that do not divide 2**32: the length and the positions must
// wrap at the ring's size, not at the machine word.
TEST_F(VmTest, DequeAgreesWithAModelOverLongRuns) {
    std::mt19937 rng(12345);
    for (ox_int_t maxlen : {1, 2, 4, 5, 6, 10}) {
        for (ox_int_t flags : {0, 1}) {
            ox_obj_t d = deque(ox_const_empty_tuple, maxlen, flags);
            std::deque<ox_int_t> model;
            for (int step = 0; step < 2000; step++) {
                ox_int_t v = step;
                std::string where = "maxlen " + std::to_string(maxlen) + " flags " + std::to_string(flags) +
                                    " step " + std::to_string(step);
                bool full = model.size() == static_cast<size_t>(maxlen);
                unsigned op = rng() % 6;
                if (op <= 2) {
                    // append (twice as often) or appendleft; when full, the
                    // item at the other end goes, or the flag refuses it.
                    bool left = op == 2;
                    ox_obj_t exc = oxtest::catch_raise(
                        [&] { call_method(d, left ? "appendleft" : "append", {small(v)}); });
                    ASSERT_EQ(exc != OX_OBJ_NULL, full && flags) << where;
                    if (exc == OX_OBJ_NULL) {
                        if (full) {
                            left ? model.pop_back() : model.pop_front();
                        }
                        left ? model.push_front(v) : model.push_back(v);
                    }
                } else if (op <= 4) {
                    bool left = op == 4;
                    const char *name = left ? "popleft" : "pop";
                    if (model.empty()) {
                        EXPECT_RAISES(call_method(d, name), "IndexError: empty");
                    } else {
                        ASSERT_EQ(call_method(d, name), small(left ? model.front() : model.back())) << where;
                        left ? model.pop_front() : model.pop_back();
                    }
                } else if (!model.empty()) {
                    size_t i = rng() % model.size();
                    ox_obj_subscr(d, small(static_cast<ox_int_t>(i)), small(-v));
                    model[i] = -v;
                }
                ASSERT_EQ(len_of(d), static_cast<ox_int_t>(model.size())) << where;
                ASSERT_EQ(ox_obj_is_true(d), !model.empty()) << where;
                for (size_t i = 0; i < model.size(); i++) {
                    ASSERT_EQ(ox_obj_subscr(d, small(static_cast<ox_int_t>(i)), OX_OBJ_SENTINEL), small(model[i]))
                        << where << " index " << i;
                }
                ox_obj_iter_buf_t buf;
                ox_obj_t it = ox_getiter(d, &buf);
                for (size_t i = 0; i < model.size(); i++) {
                    ASSERT_EQ(ox_iternext(it), small(model[i])) << where << " item " << i;
                }
                ASSERT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION) << where;
                ASSERT_EQ(live_slots(d), model.size()) << where;
            }
        }
    }
}

TEST_F(VmTest, CollectionsModuleHoldsDequeNamedtupleAndOrderedDict) {
    ox_obj_t module = OX_OBJ_FROM_PTR(&ox_module_collections);
    EXPECT_EQ(repr(ox_load_attr(module, OX_QSTR___name__)), "'collections'");
    EXPECT_EQ(ox_load_attr(module, OX_QSTR_deque), deque_type());
    EXPECT_EQ(ox_load_attr(module, OX_QSTR_namedtuple), OX_OBJ_FROM_PTR(&ox_collections_namedtuple_obj));
    EXPECT_EQ(ox_load_attr(module, OX_QSTR_OrderedDict), oxtest::type_obj(&ox_type_ordereddict));
    EXPECT_EQ(ox_obj_module_get_globals(module)->map.used, 4u);
    // The deque reached through the module works as the type itself.
    ox_obj_t d = oxtest::call(ox_load_attr(module, OX_QSTR_deque), {ox_const_empty_tuple, small(2)});
    call_method(d, "append", {small(7)});
    EXPECT_EQ(items(d), "[7]");
}
