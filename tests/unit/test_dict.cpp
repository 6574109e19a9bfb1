// dict and OrderedDict: construction and update, lookups and removal,
// OrderedDict ordering, equality, operators, views, repr and JSON printing,
// fromkeys, copies of read-only dicts, updating a dict from itself,
// iteration order and iteration that allocates nothing, removal that lets
// go of values, and walks and copies of dicts that user code changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"

using namespace oxtest;

namespace {

// Keys made here are qstr objects, while str() from the support header makes the str objects that
// some cases set against them, such as the lookup of str("b") among keys stored through qs("b").
ox_obj_t qs(const char *s) { return OX_OBJ_NEW_QSTR(q(s)); }
ox_obj_t pair(ox_obj_t a, ox_obj_t b) { return tuple_of({a, b}); }

// The type object itself is what the tests call, so call(DICT(), ...) goes through the constructor
// as a script's dict(...) would, and "fromkeys" can be loaded from it as an attribute.
ox_obj_t DICT() { return type_obj(&ox_type_dict); }
ox_obj_t ODICT() { return type_obj(&ox_type_ordereddict); }

// An OrderedDict holding the pairs in order.
ox_obj_t odict(std::initializer_list<std::pair<const char *, ox_obj_t>> pairs) {
    // The entries go in one at a time through ox_obj_dict_store, so insertion order is the order
    // of the braces and the constructor's argument handling takes no part. Keys can only be C
    // strings here; a test that needs an int key in an OrderedDict stores it afterwards.
    ox_obj_t d = call(ODICT());
    for (const auto &p : pairs) {
        ox_obj_dict_store(d, qs(p.first), p.second);
    }
    return d;
}

// Turns the native args tuple into an object so that a test can compare its repr: "('z',)" shows
// one argument, "()" shows an exception raised without a message. The argument has to be an
// exception instance.
ox_obj_t exc_args(ox_obj_t exc) { return OX_OBJ_FROM_PTR(ox_obj_exception_get_native(exc)->args); }

// The text of o in JSON form through a printer that carries the given
// separators. The text is gathered in a fixed record, so that a raise out of
// the printing skips no destructor.
struct fixed_text_t {
    char text[512];
    size_t len;
};
// Output callback for the printer. len stays at or below 512, so the subtraction cannot wrap: with
// 510 bytes held, a 5-byte piece adds 2 and later pieces add nothing. Overlong text is therefore
// cut off, and no terminator is written.
void fixed_strn(void *data, const char *s, size_t len) {
    auto out = static_cast<fixed_text_t *>(data);
    size_t n = std::min(len, sizeof(out->text) - out->len);
    memcpy(out->text + out->len, s, n);
    out->len += n;
}
std::string json(ox_obj_t o, const char *item_sep, const char *key_sep) {
    // Both records live on this stack frame, and the printer keeps a pointer to out, so neither
    // may outlive the call. The std::string is built only once printing has returned, from the
    // counted length because the text has no terminator.
    fixed_text_t out = {};
    ox_print_ext_t print = {{&out, fixed_strn}, item_sep, key_sep};
    ox_obj_print_helper(&print.base, o, PRINT_JSON);
    return std::string(out.text, out.len);
}

// A read-only dict, as a module or class dictionary is.
const ox_rom_map_elem_t fixed_table[] = {
    {OX_ROM_QSTR(OX_QSTR_key), OX_ROM_INT(1)},
    {OX_ROM_QSTR(OX_QSTR_value), OX_ROM_INT(2)},
};
OX_DEFINE_CONST_DICT(fixed_dict, fixed_table);
ox_obj_t FIXED() { return OX_OBJ_FROM_PTR(&fixed_dict); }

// A key whose equality test empties a chosen dict (once), as user __eq__
// code may: walks over a dict must re-read its table after every comparison.
struct clearing_key_t {
    ox_obj_base_t base;
    ox_int_t id;
};
// The dict to empty at the next comparison of two clearing keys, or OX_OBJ_NULL for comparisons
// without a side effect. A test sets it only after filling its dicts, so that no store made during
// the setup can set it off.
ox_obj_t clear_target = OX_OBJ_NULL;

}  // namespace

// Declared ahead because the type record below names this function, while the function's body
// needs the type record to check its right operand.
static ox_obj_t clearing_key_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
static ox_obj_t clearing_key_unary_op(ox_unary_op_t op, ox_obj_t o) {
    // Keys with the same id hash alike, so two separately made keys reach each other in a hashed
    // lookup and the equality code runs. A null result tells the runtime that the operation is not
    // supported.
    if (op == OX_UNARY_OP_HASH) {
        return small(static_cast<clearing_key_t *>(OX_OBJ_TO_PTR(o))->id);
    }
    return OX_OBJ_NULL;
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_clearing_key, OX_QSTR_key, OX_TYPE_FLAG_NONE, unary_op, clearing_key_unary_op,
                         binary_op, clearing_key_binary_op);
static ox_obj_t clearing_key_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Comparing with a key of another type, such as the qstr "b" stored beside it, is left
    // unhandled and does not use up clear_target. Only a comparison between two clearing keys
    // empties the dict.
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_exact_type(rhs, &test_type_clearing_key)) {
        return OX_OBJ_NULL;
    }
    // The dict is emptied before the answer is worked out, so the caller may be told that the keys
    // are equal when the entry it was looking at has already gone. Resetting the target limits
    // this to one comparison, and later lookups with clearing keys behave normally.
    if (clear_target != OX_OBJ_NULL) {
        ox_map_clear(ox_obj_dict_get_map(clear_target));
        clear_target = OX_OBJ_NULL;
    }
    return ox_obj_new_bool(static_cast<clearing_key_t *>(OX_OBJ_TO_PTR(lhs))->id ==
                           static_cast<clearing_key_t *>(OX_OBJ_TO_PTR(rhs))->id);
}

namespace {
ox_obj_t clearing_key(ox_int_t id) {
    // Each call makes a new object. Two calls with the same id give keys that are equal but not
    // identical, so finding one by means of the other takes the equality test and not just a
    // pointer match.
    clearing_key_t *k = ox_obj_malloc(clearing_key_t, &test_type_clearing_key);
    k->id = id;
    return OX_OBJ_FROM_PTR(k);
}
}  // namespace

TEST_F(VmTest, DictConstructionStoresPairsThenKeywords) {
    // Each dict is built inside the loop, under its own trace, by calling build. The expected
    // entries are made up front, which works because they hold only small ints and qstrs, whose
    // object values can be compared directly.
    struct Case {
        const char *what;
        std::function<ox_obj_t()> build;
        std::vector<std::pair<ox_obj_t, ox_obj_t>> entries;
    } cases[] = {
        {"no arguments", [] { return call(DICT()); }, {}},
        {"pairs and a keyword", [] {
             // The first braces are the positional arguments and the second the keywords. Two
             // pairs and one keyword give three entries, and the keyword's name becomes an
             // ordinary string key, found again through qs("a").
             return call(DICT(), {tuple_of({pair(small(1), small(2)), pair(small(3), small(4))})}, {{"a", small(5)}});
         },
         {{small(1), small(2)}, {small(3), small(4)}, {qs("a"), small(5)}}},
        {"a list as the pair", [] { return call(DICT(), {list_of({list_of({small(1), small(2)})})}); },
         {{small(1), small(2)}}},
        {"a later pair replaces", [] {
             // Both pairs have key 1, so the expected size is 1 and not 2, and the lookup has to
             // give 3, the value that came later.
             return call(DICT(), {tuple_of({pair(small(1), small(2)), pair(small(1), small(3))})});
         },
         {{small(1), small(3)}}},
        {"a keyword replaces a pair",
         [] { return call(DICT(), {tuple_of({pair(qs("a"), small(1))})}, {{"a", small(2)}}); },
         {{qs("a"), small(2)}}},
        {"from another dict", [] {
             ox_obj_t src = call(DICT(), {}, {{"x", small(1)}, {"y", small(2)}});
             return call(DICT(), {src});
         },
         {{qs("x"), small(1)}, {qs("y"), small(2)}}},
        {"from an OrderedDict", [] { return call(DICT(), {odict({{"p", small(7)}})}); }, {{qs("p"), small(7)}}},
        {"from an items view", [] {
             // The items view is not a dict but an iterable that yields (key, value) tuples, so
             // each thing it yields has to be accepted as a pair.
             ox_obj_t src = call(DICT(), {}, {{"k", small(9)}});
             return call(DICT(), {call_method(src, "items")});
         },
         {{qs("k"), small(9)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ox_obj_t d = c.build();
        EXPECT_EQ(ox_obj_get_type(d), &ox_type_dict);
        // The expected keys within a case are distinct, so a matching length together with a hit
        // for each of them proves that the dict holds exactly these entries. The assertion stops
        // the test before a wrong size produces a run of lookup failures.
        ASSERT_EQ(ox_obj_dict_len(d), c.entries.size());
        for (const auto &e : c.entries) {
            EXPECT_EQ(ox_obj_dict_get(d, e.first), e.second);
        }
    }
}

TEST_F(VmTest, DictConstructionAndUpdateErrors) {
    // One, three and no items are all refused with the same text, whether the pairs come to the
    // constructor or to update, so a pair needs exactly two items.
    const char *wrong_length = "ValueError: dict update sequence has wrong length";
    struct Case {
        const char *what;
        std::function<void()> run;
        const char *text;
    } cases[] = {
        {"three items", [] { call(DICT(), {tuple_of({tuple_of({small(1), small(2), small(3)})})}); }, wrong_length},
        {"one item", [] { call(DICT(), {tuple_of({tuple_of({small(1)})})}); }, wrong_length},
        {"no items", [] { call(DICT(), {tuple_of({ox_const_empty_tuple})}); }, wrong_length},
        {"update with a triple",
         [] { call_method(call(DICT()), "update", {tuple_of({tuple_of({small(1), small(2), small(3)})})}); },
         wrong_length},
        {"an item that is not iterable", [] { call(DICT(), {tuple_of({small(1)})}); },
         "TypeError: 'int' object isn't iterable"},
        {"two positionals", [] { call(DICT(), {ox_const_empty_tuple, ox_const_empty_tuple}); },
         "TypeError: function expected at most 1 arguments, got 2"},
        {"update with two positionals", [] {
             // The method's count includes self: two arguments plus self make 3 against a limit of
             // 2. The constructor has no self to count, so the same mistake there reads "at most 1
             // arguments, got 2".
             call_method(call(DICT()), "update", {ox_const_empty_tuple, ox_const_empty_tuple});
         },
         "TypeError: function expected at most 2 arguments, got 3"},
        {"an unhashable key", [] { call(DICT(), {tuple_of({pair(call(DICT()), small(1))})}); },
         "TypeError: unsupported type for __hash__: 'dict'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_RAISES(c.run(), c.text);
    }
    // The pairs before the bad one are stored.
    ox_obj_t d = call(DICT());
    // update works pair by pair and undoes nothing when it fails. The pair (1, 2) is stored before
    // the one-item tuple raises, and the length of 1 shows that key 3 was not stored.
    EXPECT_RAISES(call_method(d, "update", {tuple_of({pair(small(1), small(2)), tuple_of({small(3)})})}), wrong_length);
    EXPECT_EQ(ox_obj_dict_len(d), 1u);
    EXPECT_EQ(ox_obj_dict_get(d, small(1)), small(2));
}

TEST_F(VmTest, DictLookupAndRemoval) {
    ox_obj_t d = call(DICT(), {}, {{"a", small(1)}, {"b", small(2)}});
    // A missing key raises KeyError with the key as its only argument.
    for (auto run : std::vector<std::function<void()>>{
             [&] { ox_obj_subscr(d, qs("z"), OX_OBJ_SENTINEL); },
             [&] { ox_obj_subscr(d, qs("z"), OX_OBJ_NULL); },
             [&] { call_method(d, "pop", {qs("z")}); },
         }) {
        ox_obj_t exc = catch_raise(run);
        ASSERT_NE(exc, OX_OBJ_NULL);
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
        EXPECT_EQ(repr(exc_args(exc)), "('z',)");
    }
    EXPECT_EQ(ox_obj_subscr(d, qs("a"), OX_OBJ_SENTINEL), small(1));
    EXPECT_EQ(call_method(d, "get", {qs("a")}), small(1));
    // get does not raise for a missing key and does not store its default, which is why "z" plays
    // no part in the entry counts further down.
    EXPECT_EQ(call_method(d, "get", {qs("z")}), ox_const_none);
    EXPECT_EQ(call_method(d, "get", {qs("z"), small(7)}), small(7));
    // setdefault returns what is there, or stores the default.
    EXPECT_EQ(call_method(d, "setdefault", {qs("a"), small(9)}), small(1));
    // With no default given, setdefault stores None under the new key. Together with "e" this
    // brings the dict from two entries to four, while the call for the present key "a" changed
    // nothing.
    EXPECT_EQ(call_method(d, "setdefault", {qs("c")}), ox_const_none);
    EXPECT_EQ(call_method(d, "setdefault", {qs("e"), small(5)}), small(5));
    EXPECT_EQ(ox_obj_dict_get(d, qs("c")), ox_const_none);
    EXPECT_EQ(ox_obj_dict_len(d), 4u);
    // pop with and without a default.
    EXPECT_EQ(call_method(d, "pop", {qs("e")}), small(5));
    // The first pop removed "e", so this one finds nothing and returns its default instead of
    // raising. The length then stays at 3, with "a", "b" and "c" left.
    EXPECT_EQ(call_method(d, "pop", {qs("e"), small(6)}), small(6));
    EXPECT_EQ(ox_obj_dict_len(d), 3u);
    // The operator methods behave as the subscription does.
    EXPECT_EQ(call_method(d, "__setitem__", {qs("f"), small(8)}), ox_const_none);
    EXPECT_EQ(call_method(d, "__getitem__", {qs("f")}), small(8));
    EXPECT_EQ(call_method(d, "__delitem__", {qs("f")}), ox_const_none);
    EXPECT_RAISES(call_method(d, "__getitem__", {qs("f")}), "KeyError: f");
    // popitem gives up every entry once, then reports the empty dict.
    std::vector<ox_obj_t> seen;
    // A plain dict promises no particular order for popitem, so the loop checks each step and not
    // which key comes out. If popitem failed to remove anything, the length check would report it.
    while (ox_obj_dict_len(d) > 0) {
        size_t before = ox_obj_dict_len(d);
        ox_obj_t item = call_method(d, "popitem");
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(item, &n, &items);
        ASSERT_EQ(n, 2u);
        // get alone cannot prove that "c" has gone, because its stored value is None as well. The
        // length check on the next line settles it.
        EXPECT_EQ(call_method(d, "get", {items[0]}), ox_const_none);
        EXPECT_EQ(ox_obj_dict_len(d), before - 1);
        seen.push_back(items[0]);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_RAISES(call_method(d, "popitem"), "KeyError: pop from empty dict");
    EXPECT_RAISES(call_method(call(ODICT()), "popitem"), "KeyError: pop from empty dict");
    // The slots popitem freed are reused; clear empties.
    ox_obj_dict_store(d, small(1), small(2));
    EXPECT_EQ(repr(d), "{1: 2}");
    EXPECT_EQ(call_method(d, "clear"), ox_const_none);
    EXPECT_EQ(repr(d), "{}");
}

TEST_F(VmTest, OrderedDictKeepsAndChangesOrder) {
    ox_obj_t d = call(ODICT(), {tuple_of({pair(qs("a"), small(1)), pair(qs("b"), small(2))})});
    EXPECT_EQ(repr(d), "OrderedDict({'a': 1, 'b': 2})");
    // Without a second argument the key goes to the end; a false second argument sends it to the
    // front. Here "a" is moved last and then first again, which restores the original order.
    call_method(d, "move_to_end", {qs("a")});
    EXPECT_EQ(repr(d), "OrderedDict({'b': 2, 'a': 1})");
    call_method(d, "move_to_end", {qs("a"), ox_const_false});
    EXPECT_EQ(repr(d), "OrderedDict({'a': 1, 'b': 2})");
    EXPECT_EQ(repr(call_method(d, "popitem")), "('b', 2)");
    EXPECT_EQ(repr(d), "OrderedDict({'a': 1})");
    EXPECT_RAISES(call_method(d, "move_to_end", {qs("z")}), "KeyError: z");

    // Entries in between shift by one place; `last` may be a keyword.
    ox_obj_t e = odict({{"a", small(1)}, {"b", small(2)}, {"c", small(3)}, {"d", small(4)}});
    // Starting from a, b, c, d, taking "b" out moves "c" and "d" one place forward and gives a, c,
    // d, b. Moving "d" to the front then shifts "a" and "c" back by one, giving d, a, c, b, while
    // "b" stays where it was.
    call_method(e, "move_to_end", {qs("b")});
    EXPECT_EQ(repr(call_method(e, "keys")), "dict_keys(['a', 'c', 'd', 'b'])");
    call_method(e, "move_to_end", {qs("d")}, {{"last", ox_const_false}});
    EXPECT_EQ(repr(call_method(e, "keys")), "dict_keys(['d', 'a', 'c', 'b'])");
    call_method(e, "move_to_end", {qs("b")});  // already last
    EXPECT_EQ(repr(call_method(e, "keys")), "dict_keys(['d', 'a', 'c', 'b'])");
    // A deleted key comes back at the end; popitem takes the last entry.
    ox_obj_subscr(e, qs("d"), OX_OBJ_NULL);
    ox_obj_subscr(e, qs("d"), small(9));
    EXPECT_EQ(repr(e), "OrderedDict({'a': 1, 'c': 3, 'b': 2, 'd': 9})");
    EXPECT_EQ(repr(call_method(e, "popitem")), "('d', 9)");
    ox_obj_dict_store(e, qs("z"), small(0));
    EXPECT_EQ(repr(e), "OrderedDict({'a': 1, 'c': 3, 'b': 2, 'z': 0})");

    // The method can be found on a plain dict too, so the call fails in the check of self, with a
    // TypeError, and not as a missing attribute.
    EXPECT_RAISES(call_method(call(DICT()), "move_to_end", {small(1)}),
                  "TypeError: self must be of type OrderedDict, not dict");
}

TEST_F(VmTest, DictEquality) {
    // Unlike odict, this helper takes objects as keys, so cases can use ints. It also stores the
    // pairs one by one, which lets two dicts with the same entries be filled in opposite orders.
    auto plain = [](std::initializer_list<std::pair<ox_obj_t, ox_obj_t>> pairs) {
        ox_obj_t d = call(DICT());
        for (const auto &p : pairs) {
            ox_obj_dict_store(d, p.first, p.second);
        }
        return d;
    };
    // In the cases with an extra entry the left operand is the smaller one, so each of its entries
    // is matched on the right and only the sizes tell the two apart. An OrderedDict and a dict
    // count as unequal even with the same entry, whichever stands on the left; in CPython those
    // two would be equal.
    struct Case {
        const char *what;
        ox_obj_t lhs, rhs;
        bool equal;
    } cases[] = {
        {"OrderedDict vs dict", call(ODICT(), {}, {{"a", small(1)}}), plain({{qs("a"), small(1)}}), false},
        {"dict vs OrderedDict", plain({{qs("a"), small(1)}}), call(ODICT(), {}, {{"a", small(1)}}), false},
        {"OrderedDicts in another order", odict({{"a", small(1)}, {"b", small(2)}}),
         odict({{"b", small(2)}, {"a", small(1)}}), false},
        {"OrderedDicts in the same order", odict({{"a", small(1)}, {"b", small(2)}}),
         odict({{"a", small(1)}, {"b", small(2)}}), true},
        {"OrderedDict with an extra entry", odict({{"a", small(1)}}), odict({{"a", small(1)}, {"b", small(2)}}), false},
        {"dicts in another order", plain({{small(1), small(2)}, {small(3), small(4)}, {small(5), small(6)}}),
         plain({{small(5), small(6)}, {small(3), small(4)}, {small(1), small(2)}}), true},
        {"different value", plain({{small(1), small(2)}}), plain({{small(1), small(3)}}), false},
        {"extra entry", plain({{small(1), small(2)}}), plain({{small(1), small(2)}, {small(3), small(4)}}), false},
        {"same size, other key", plain({{small(1), small(2)}}), plain({{small(2), small(2)}}), false},
        {"empty dicts", plain({}), plain({}), true},
        {"a str value equals a qstr value", plain({{small(1), qs("x")}}), plain({{small(1), str("x")}}), true},
        {"dict vs tuple", plain({}), ox_const_empty_tuple, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ox_obj_equal(c.lhs, c.rhs), c.equal);
        // The inequality operator has to be the exact negation of equality. Comparing objects
        // directly works because ox_obj_new_bool gives the shared True and False constants.
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, c.lhs, c.rhs), ox_obj_new_bool(!c.equal));
    }
}

TEST_F(VmTest, DictOperators) {
    ox_obj_t a = call(DICT(), {tuple_of({pair(small(1), small(2))})});
    ox_obj_t b = call(DICT(), {tuple_of({pair(small(1), small(3))})});
    // Both dicts have key 1 with different values, so the result shows which side wins: the right
    // one, giving {1: 3}. The union has to be a new dict, since a still prints {1: 2} afterwards.
    ox_obj_t u = ox_binary_op(OX_BINARY_OP_OR, a, b);
    EXPECT_EQ(repr(u), "{1: 3}");
    EXPECT_EQ(repr(a), "{1: 2}");  // the left operand is untouched
    EXPECT_NE(u, a);
    // | keeps the left operand's type; |= updates in place.
    ox_obj_t od = odict({{"x", small(1)}});
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_OR, od, b)), "OrderedDict({'x': 1, 1: 3})");
    // The in-place form returns the left operand itself, so the check is for identity. From here
    // on a holds {1: 3}, which the checks below depend on.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_OR, a, b), a);
    EXPECT_EQ(repr(a), "{1: 3}");
    // The right operand goes through the update rules: any iterable of pairs.
    ox_obj_t p = ox_binary_op(OX_BINARY_OP_OR, odict({{"x", small(1)}}), list_of({pair(small(5), small(6))}));
    EXPECT_EQ(repr(p), "OrderedDict({'x': 1, 5: 6})");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_OR, a, tuple_of({small(1)})),
                  "TypeError: 'int' object isn't iterable");
    // `in`, truth and length look at the keys.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(1), a), ox_const_true);
    // 3 is now the value stored under key 1 but is not a key, so this fails if membership ever
    // looks at values.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(3), a), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, ox_const_empty_tuple, a), ox_const_false);
    EXPECT_EQ(call_method(od, "__getitem__", {qs("x")}), small(1));
    EXPECT_TRUE(ox_obj_is_true(a));
    EXPECT_FALSE(ox_obj_is_true(call(DICT())));
    EXPECT_EQ(ox_obj_len(od), small(1));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, a), "TypeError: unsupported type for __hash__: 'dict'");
    // A dict defines neither addition nor ordering. These operators have to end in the runtime's
    // unsupported-types error, not in a result of some kind.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, a, b), "TypeError: unsupported types for __add__: 'dict', 'dict'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, a, b), "TypeError: unsupported types for __lt__: 'dict', 'dict'");
}

TEST_F(VmTest, DictViews) {
    ox_obj_t d = odict({{"a", small(1)}, {"b", small(2)}});
    ox_obj_t keys = call_method(d, "keys");
    ox_obj_t values = call_method(d, "values");
    ox_obj_t items = call_method(d, "items");
    // Keys, values and items share one type. The printed name tells the kinds apart, while the
    // type name, and so the hash error further down, reads dict_view for each of them.
    EXPECT_EQ(ox_obj_get_type(keys), &ox_type_dict_view);
    EXPECT_STREQ(ox_obj_get_type_str(keys), "dict_view");
    EXPECT_EQ(repr(keys), "dict_keys(['a', 'b'])");
    EXPECT_EQ(repr(values), "dict_values([1, 2])");
    EXPECT_EQ(repr(items), "dict_items([('a', 1), ('b', 2)])");
    EXPECT_EQ(print_to_string(keys, PRINT_STR), "dict_keys(['a', 'b'])");
    EXPECT_EQ(repr(call_method(call(DICT()), "items")), "dict_items([])");
    // `in`: a key lookup for keys, iteration with equality for the others.
    struct Case {
        ox_obj_t item, view;
        bool in;
    } cases[] = {
        {qs("a"), keys, true},          {str("b"), keys, true},         {small(1), keys, false},
        {small(1), values, true},        {small(3), values, false},      {pair(qs("a"), small(1)), items, true},
        {pair(qs("a"), small(2)), items, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(repr(c.item) + " in " + repr(c.view));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, c.item, c.view), ox_obj_new_bool(c.in));
    }
    // The keys view hashes what it looks up; the values view only compares.
    ox_obj_t int_keyed = call(DICT(), {tuple_of({pair(small(1), small(2))})});
    ox_obj_t unhashable = list_of({});
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, unhashable, call_method(int_keyed, "keys")),
                  "TypeError: unsupported type for __hash__: 'list'");
    // The list is compared with the value 2 and simply found unequal. No hash is needed, so an
    // operand that made the keys view raise gives False here.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, unhashable, call_method(int_keyed, "values")), ox_const_false);
    // Views are live: length, truth and contents follow the dict.
    EXPECT_EQ(ox_obj_len(values), small(2));
    // The three views were made while the dict had two entries. Showing the third one means that
    // they refer to the dict and did not take a copy of its contents.
    ox_obj_dict_store(d, qs("c"), small(3));
    EXPECT_EQ(ox_obj_len(keys), small(3));
    EXPECT_EQ(repr(items), "dict_items([('a', 1), ('b', 2), ('c', 3)])");
    call_method(d, "clear");
    EXPECT_FALSE(ox_obj_is_true(keys));
    EXPECT_EQ(repr(values), "dict_values([])");
    // Only a values view hashes (by identity).
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, values), ox_unary_op(OX_UNARY_OP_HASH, values));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, keys), "TypeError: unsupported type for __hash__: 'dict_view'");
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, items), "TypeError: unsupported type for __hash__: 'dict_view'");
}

TEST_F(VmTest, DictPrinting) {
    EXPECT_EQ(repr(call(DICT())), "{}");
    EXPECT_EQ(repr(call(DICT(), {tuple_of({pair(small(1), str("x"))})})), "{1: 'x'}");
    // str() prints keys and values in repr form too.
    EXPECT_EQ(print_to_string(call(DICT(), {}, {{"k", str("v")}}), PRINT_STR), "{'k': 'v'}");
    EXPECT_EQ(repr(call(ODICT())), "OrderedDict({})");
    ox_obj_t nested = odict({{"a", odict({{"b", ox_const_none}})}});
    EXPECT_EQ(repr(nested), "OrderedDict({'a': OrderedDict({'b': None})})");

    // JSON: no wrapper, the printer's separators, keys that are not str
    // quoted, str keys quoted once.
    auto as_json = [](ox_obj_t o) { return print_to_string(o, PRINT_JSON); };
    EXPECT_EQ(as_json(call(DICT(), {tuple_of({pair(small(1), small(2))})})), "{\"1\": 2}");
    EXPECT_EQ(as_json(call(DICT(), {tuple_of({pair(ox_const_none, ox_const_true)})})), "{\"null\": true}");
    EXPECT_EQ(as_json(call(DICT(), {tuple_of({pair(str("k"), str("v"))})})), "{\"k\": \"v\"}");
    ox_obj_t od = odict({{"a", small(1)}, {"b", odict({{"c", ox_const_false}})}});
    EXPECT_EQ(as_json(od), "{\"a\": 1, \"b\": {\"c\": false}}");
    // The inner dict is printed with the compact separators as well, so they have to reach nested
    // values and not only the outermost level.
    EXPECT_EQ(json(od, ",", ":"), "{\"a\":1,\"b\":{\"c\":false}}");
    ox_obj_t mixed = odict({{"s", small(0)}});
    ox_obj_dict_store(mixed, small(-5), str("t"));
    // The int key -5 is wrapped in quotes, whereas the str key "s" gets only the quotes of its own
    // JSON form. The "=" shows that the separator text is copied as given, even where the result
    // is not JSON.
    EXPECT_EQ(json(mixed, ", ", "="), "{\"s\"=0, \"-5\"=\"t\"}");
    EXPECT_EQ(as_json(call(DICT())), "{}");
    // Values and keys that have no JSON form refuse to print.
    ox_obj_t with_set = call(DICT(), {}, {{"s", ox_obj_new_set(0, nullptr)}});
    // The refusal comes from the value in this case and from the key in the next one. Both use
    // json() because the raise leaves in the middle of printing, and its text buffer has no
    // destructor to skip.
    EXPECT_RAISES(json(with_set, ", ", ": "), "TypeError: can't convert set to json");
    ox_obj_t bytes_key = call(DICT(), {tuple_of({pair(oxtest::bytes("k"), small(1))})});
    EXPECT_RAISES(json(bytes_key, ", ", ": "), "TypeError: can't convert bytes to json");
}

TEST_F(VmTest, DictFromKeys) {
    ox_obj_t keys = tuple_of({qs("b"), qs("a"), qs("c"), small(4), small(5)});
    // fromkeys is loaded from the type, so the class it is called on decides what is made. With no
    // second argument each key gets None; the OrderedDict case passes 0 instead.
    ox_obj_t plain = call(ox_load_attr(DICT(), q("fromkeys")), {keys});
    EXPECT_EQ(ox_obj_get_type(plain), &ox_type_dict);
    EXPECT_EQ(ox_obj_dict_len(plain), 5u);
    EXPECT_EQ(ox_obj_dict_get(plain, small(4)), ox_const_none);
    // Sized from the iterable's length: five keys fill five slots.
    EXPECT_EQ(ox_obj_dict_get_map(plain)->alloc, 5u);
    ox_obj_t ordered = call(ox_load_attr(ODICT(), q("fromkeys")), {tuple_of({qs("b"), qs("a")}), small(0)});
    EXPECT_EQ(repr(ordered), "OrderedDict({'b': 0, 'a': 0})");
    // Called on an instance it makes the instance's class.
    EXPECT_EQ(repr(call_method(ordered, "fromkeys", {tuple_of({small(1)})})), "OrderedDict({1: None})");
    // The default value has no effect when there are no keys: nothing is stored and the result is
    // an empty dict of the instance's class.
    EXPECT_EQ(repr(call_method(plain, "fromkeys", {ox_const_empty_tuple, small(1)})), "{}");
}

TEST_F(VmTest, FixedDictsRefuseChangesAndCopiesAreWritable) {
    // Several of these would change nothing even on a writable dict, such as setdefault of a
    // present key, deleting a missing key or an update with no arguments. They have to raise all
    // the same, so the read-only check comes before any lookup and does not depend on the outcome.
    struct Case {
        const char *what;
        std::function<void()> run;
    } mutators[] = {
        {"store", [] { ox_obj_subscr(FIXED(), qs("x"), small(1)); }},
        {"store an existing key", [] { ox_obj_dict_store(FIXED(), qs("key"), small(5)); }},
        {"del", [] { ox_obj_subscr(FIXED(), qs("key"), OX_OBJ_NULL); }},
        {"clear", [] { call_method(FIXED(), "clear"); }},
        {"pop", [] { call_method(FIXED(), "pop", {qs("key")}); }},
        {"popitem", [] { call_method(FIXED(), "popitem"); }},
        {"setdefault of a present key", [] { call_method(FIXED(), "setdefault", {qs("key")}); }},
        {"pop of a missing key with a default", [] { call_method(FIXED(), "pop", {qs("x"), small(0)}); }},
        {"del of a missing key", [] { ox_obj_dict_delete(FIXED(), qs("x")); }},
        {"popitem of the empty constant dict",
         [] { call_method(OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj), "popitem"); }},
        {"update with nothing", [] { call_method(FIXED(), "update"); }},
        {"update with a keyword", [] { call_method(FIXED(), "update", {}, {{"x", small(1)}}); }},
        {"|=", [] { ox_binary_op(OX_BINARY_OP_INPLACE_OR, FIXED(), call(DICT())); }},
    };
    for (const auto &c : mutators) {
        SCOPED_TRACE(c.what);
        ox_obj_t exc = catch_raise(c.run);
        ASSERT_NE(exc, OX_OBJ_NULL);
        // The type is compared exactly, and the empty args are checked as well. This tells the
        // refusal apart from a KeyError for a missing key and from TypeErrors that carry a
        // message.
        EXPECT_EQ(ox_obj_get_type(exc), &ox_type_TypeError);
        EXPECT_EQ(repr(exc_args(exc)), "()");
    }
    // Checks that nothing got through before the raise: an added "x" would change the length, and
    // the store to the existing key would have left 5 in place of 1.
    EXPECT_EQ(ox_obj_dict_len(FIXED()), 2u);
    EXPECT_EQ(ox_obj_dict_get(FIXED(), qs("key")), small(1));

    // The copy is an ordinary table: writable, ordered and all-qstr as the
    // original was.
    ox_obj_t copy = call_method(FIXED(), "copy");
    // The map record stays where it is for the life of the dict, even when a store replaces its
    // table. That is why this pointer can be read again after the stores below.
    ox_map_t *map = ox_obj_dict_get_map(copy);
    EXPECT_EQ(ox_obj_get_type(copy), &ox_type_dict);
    EXPECT_FALSE(map->is_fixed);
    // The copy's type is plain dict, yet its table stays ordered like the read-only one. The order
    // of entries thus follows this flag and not the type, and the printed forms below can be
    // predicted because of it.
    EXPECT_TRUE(map->is_ordered);
    EXPECT_TRUE(map->all_keys_are_qstrs);
    EXPECT_NE(map->table, fixed_dict.map.table);
    ox_obj_dict_store(copy, qs("new"), small(3));
    ox_obj_subscr(copy, qs("key"), OX_OBJ_NULL);
    EXPECT_EQ(repr(copy), "{'value': 2, 'new': 3}");
    // The first int key has to clear the all-qstr flag of the copy and leave the read-only dict's
    // own flag set, so the flags must not be shared between the two.
    ox_obj_dict_store(copy, small(7), small(8));
    EXPECT_FALSE(map->all_keys_are_qstrs);
    EXPECT_TRUE(fixed_dict.map.all_keys_are_qstrs);
    // Its table keeps the insertion-ordered layout, so popitem takes the
    // last entry and leaves the others reachable.
    EXPECT_EQ(repr(call_method(copy, "popitem")), "(7, 8)");
    EXPECT_EQ(ox_obj_dict_get(copy, qs("value")), small(2));
    EXPECT_EQ(ox_obj_dict_get(copy, qs("new")), small(3));
    EXPECT_EQ(repr(copy), "{'value': 2, 'new': 3}");
    // The empty constant dict copies to an empty writable dict.
    ox_obj_t empty = ox_obj_dict_copy(OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj));
    // This store would raise if the copy had taken over the read-only mark, and it also shows that
    // a copy of an empty dict can take its first entry.
    ox_obj_dict_store(empty, small(1), small(1));
    EXPECT_EQ(repr(empty), "{1: 1}");
}

TEST_F(VmTest, DictCopyIsOneBlockCopyOfTheTable) {
    ox_obj_t d = call(DICT());
    for (int i = 0; i < 30; i++) {
        ox_obj_dict_store(d, small(i * 7), small(i));
    }
    // Removes the entry made for i = 2, leaving 29 in use. The gap matters for the byte comparison
    // below: a copy that stored the entries afresh could lay them out differently.
    ox_obj_subscr(d, small(14), OX_OBJ_NULL);  // leaves a deleted or empty slot
    ox_map_t *src = ox_obj_dict_get_map(d);
    // Only the copy may happen between the two readings, so the map pointer of the copy is fetched
    // after the second one. Any temporary allocation on the managed heap would make the difference
    // larger than the two blocks.
    size_t before = heap_used();
    ox_obj_t copy = ox_obj_dict_copy(d);
    size_t after = heap_used();
    ox_map_t *dst = ox_obj_dict_get_map(copy);
    // Exactly the record and the table, nothing rehashed.
    EXPECT_EQ(after - before, gc_nbytes(OX_OBJ_TO_PTR(copy)) + gc_nbytes(dst->table));
    ASSERT_EQ(dst->alloc, src->alloc);
    EXPECT_EQ(dst->used, src->used);
    EXPECT_FALSE(dst->all_keys_are_qstrs);
    EXPECT_FALSE(dst->is_ordered);
    // Compares the whole table, including slots that hold no entry, since these are part of how
    // lookups move through it. Keys and values are compared as object words, so the copy shares
    // the objects themselves.
    EXPECT_EQ(memcmp(dst->table, src->table, src->alloc * sizeof(ox_map_elem_t)), 0);
    EXPECT_TRUE(ox_obj_equal(copy, d));
    // An OrderedDict copy keeps its type and order.
    ox_obj_t od = odict({{"z", small(1)}, {"a", small(2)}});
    ox_obj_t od_copy = call_method(od, "copy");
    EXPECT_EQ(repr(od_copy), "OrderedDict({'z': 1, 'a': 2})");
    // The store goes into the copy only. The original keeps its two entries, so the two dicts do
    // not share a table.
    ox_obj_dict_store(od_copy, qs("m"), small(3));
    EXPECT_EQ(ox_obj_dict_len(od), 2u);
}

TEST_F(VmTest, DictUpdateFromItself) {
    ox_obj_t d = call(DICT());
    for (int i = 0; i < 20; i++) {
        ox_obj_dict_store(d, small(i), small(i * i));
    }
    // A separate copy is needed as the reference, because comparing d with itself could not reveal
    // a change.
    ox_obj_t before = ox_obj_dict_copy(d);
    // The positional part is a no-op for the dict itself...
    EXPECT_EQ(call_method(d, "update", {d}), ox_const_none);
    EXPECT_TRUE(ox_obj_equal(d, before));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_OR, d, d), d);
    EXPECT_TRUE(ox_obj_equal(d, before));
    // ...but keyword arguments still apply.
    call_method(d, "update", {d}, {{"kw", small(1)}});
    EXPECT_EQ(ox_obj_dict_len(d), 21u);
    EXPECT_EQ(ox_obj_dict_get(d, qs("kw")), small(1));
    // d | d is a copy equal to d.
    ox_obj_t u = ox_binary_op(OX_BINARY_OP_OR, d, d);
    EXPECT_NE(u, d);
    EXPECT_TRUE(ox_obj_equal(u, d));
    ox_obj_t od = odict({{"b", small(1)}, {"a", small(2)}});
    // Checks the order as well as the contents, since storing its own entries again must not move
    // a key to the end.
    call_method(od, "update", {od});
    EXPECT_EQ(repr(od), "OrderedDict({'b': 1, 'a': 2})");
}

TEST_F(VmTest, DictIterationAllocatesNothing) {
    ox_obj_t d = call(DICT());
    ox_obj_t od = call(ODICT());
    for (int i = 0; i < 50; i++) {
        ox_obj_dict_store(d, small(i), small(-i));
        ox_obj_dict_store(od, small(i), small(-i));
    }
    // The views are objects on the heap, so they are made before the first reading; only the
    // walking itself is measured.
    ox_obj_t values = call_method(d, "values");
    ox_obj_t od_keys = call_method(od, "keys");
    size_t before = heap_used();
    ox_int_t key_sum = 0;
    ox_int_t value_sum = 0;
    ox_int_t expect_next = 0;
    bool in_order = true;
    for (int round = 0; round < 10; round++) {
        // The iterator is placed in this buffer, supplied by the caller, instead of on the heap.
        // The buffer serves one walk at a time: each ox_getiter below overwrites the iterator
        // before it, which has already run to its end.
        ox_obj_iter_buf_t buf;
        ox_obj_t it = ox_getiter(d, &buf);
        ox_obj_t k;
        while ((k = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            key_sum += ox_obj_small_int_value(k);
        }
        it = ox_getiter(values, &buf);
        while ((k = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            value_sum += ox_obj_small_int_value(k);
        }
        it = ox_getiter(od_keys, &buf);
        expect_next = 0;
        while ((k = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            // Once an entry is out of order, the short circuit also stops expect_next from
            // counting. The last round starts again from 0, so a final value of 50 confirms that
            // it saw each key in its place.
            in_order = in_order && ox_obj_small_int_value(k) == expect_next++;
        }
    }
    EXPECT_EQ(heap_used(), before);
    // The keys 0 to 49 add up to 49 * 50 / 2 = 1225, and ten rounds give 12250. The values are the
    // negated keys, so their sum is the same with a minus sign.
    EXPECT_EQ(key_sum, 10 * 1225);
    EXPECT_EQ(value_sum, -10 * 1225);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expect_next, 50);
}

TEST_F(VmTest, DictIterationSurvivesChangesToTheDict) {
    // Iteration is live and changes are not detected, but a walk never
    // reads outside the current table.
    ox_obj_t d = call(DICT(), {}, {{"a", small(1)}, {"b", small(2)}});
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(d, &buf);
    // Takes one entry so that the iterator stands in the middle of the walk when the dict is
    // emptied. Its next step has to look at the table as it is now and stop, although one entry
    // was still to come.
    ASSERT_NE(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    call_method(d, "clear");
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // Reusing the buffer ends the first iterator. This one is made while the dict is still empty,
    // so all it later finds was stored after it began.
    ox_obj_t it2 = ox_getiter(call_method(d, "items"), &buf);
    for (int i = 0; i < 40; i++) {
        ox_obj_dict_store(d, small(i), small(i));
    }
    size_t n = 0;
    while (ox_iternext(it2) != OX_OBJ_STOP_ITERATION) {
        if (n++ == 0) {
            for (int i = 40; i < 100; i++) {
                ox_obj_dict_store(d, small(i), small(i));  // rehashes under the iterator
            }
        }
    }
    // Only bounds are checked, because a rehash can move entries to either side of the iterator's
    // position. The walk has to yield something and come to an end, with no more steps than the
    // 100 entries the dict finally holds.
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 100u);
}

TEST_F(VmTest, DictOrOrderedDictRecognisesDictConstructedTypes) {
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(call(DICT())));
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(call(ODICT())));
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(FIXED()));
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(ox_const_empty_tuple));
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(ox_obj_new_set(0, nullptr)));
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(small(1)));
    // The qstr spells the type's name but is not a dict, so the test has to go by the object's
    // type.
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(qs("dict")));
    EXPECT_TRUE(ox_obj_is_subclass_fast(ODICT(), DICT()));
}

TEST_F(VmTest, DictWalksFollowChangesMadeByComparisons) {
    // OrderedDict equality: comparing the first keys empties the right
    // operand, which then has fewer entries than the left: not equal.
    ox_obj_t a = call(ODICT());
    ox_obj_t b = call(ODICT());
    ox_obj_dict_store(a, clearing_key(1), small(1));
    ox_obj_dict_store(a, qs("b"), small(2));
    ox_obj_dict_store(b, clearing_key(1), small(1));
    ox_obj_dict_store(b, qs("b"), small(2));
    clear_target = b;
    // The first keys compare as equal, but that comparison has emptied b. Going on with a table
    // pointer or a length read earlier would use entries that are gone, so the walk has to look at
    // b again and answer unequal.
    EXPECT_FALSE(ox_obj_equal(a, b));
    EXPECT_EQ(ox_obj_dict_len(b), 0u);
    // update from a dict that storing a key empties: the walk stops there.
    ox_obj_t self = call(ODICT());
    ox_obj_dict_store(self, clearing_key(2), small(0));
    ox_obj_t src = call(ODICT());
    ox_obj_dict_store(src, clearing_key(2), small(5));
    ox_obj_dict_store(src, qs("later"), small(6));
    clear_target = src;
    // The key from src meets the equal key already in self, and that comparison empties src in the
    // middle of the store. The store still completes with 5, which was read beforehand, and
    // "later" is not reached, so self keeps one entry.
    call_method(self, "update", {src});
    EXPECT_EQ(ox_obj_dict_len(self), 1u);
    // Looks the entry up with a fresh key of the same id. The target was reset when it was used,
    // so this comparison has no side effect.
    EXPECT_EQ(ox_obj_dict_get(self, clearing_key(2)), small(5));
    EXPECT_EQ(ox_obj_dict_len(src), 0u);
}

TEST_F(VmTest, DictIterationOrder) {
    // A plain dict goes through its table slot by slot; keys, values, items
    // and the printed form all follow that order.
    ox_obj_t d = call(DICT());
    for (int k : {17, 3, 40, 8, 25, 1, 12}) {
        ox_obj_dict_store(d, small(k), small(-k));
    }
    // Leaves a slot without a live entry, which the iterator, the views and the printer each have
    // to pass over.
    ox_obj_subscr(d, small(8), OX_OBJ_NULL);
    const ox_map_t *map = ox_obj_dict_get_map(d);
    std::string keys, values, items, printed;
    // The expected texts are read straight from the table, so the test does not depend on how ints
    // hash or how large the table grew. It only requires that each way of walking the dict agrees
    // with slot order.
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            // keys is still empty only at the first filled slot, so this one check decides the
            // separator for all four strings.
            const char *sep = keys.empty() ? "" : ", ";
            std::string k = repr(map->table[i].key);
            std::string v = repr(map->table[i].value);
            keys += sep + k;
            values += sep + v;
            items += sep + ("(" + k + ", " + v + ")");
            printed += sep + (k + ": " + v);
        }
    }
    EXPECT_EQ(repr(call_method(d, "keys")), "dict_keys([" + keys + "])");
    EXPECT_EQ(repr(call_method(d, "values")), "dict_values([" + values + "])");
    EXPECT_EQ(repr(call_method(d, "items")), "dict_items([" + items + "])");
    EXPECT_EQ(repr(d), "{" + printed + "}");
    std::string iterated;
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(d, &buf);
    for (ox_obj_t k; (k = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        iterated += (iterated.empty() ? "" : ", ") + repr(k);
    }
    EXPECT_EQ(iterated, keys);

    // An OrderedDict goes in insertion order, whatever the keys' hashes; a
    // key stored again after a deletion comes last.
    ox_obj_t od = call(ODICT());
    for (int k : {17, 3, 40, 8, 25, 1, 12}) {
        ox_obj_dict_store(od, small(k), small(-k));
    }
    ox_obj_subscr(od, small(40), OX_OBJ_NULL);
    // The key 40 was third. Stored again after the deletion it comes last, and its value 0 instead
    // of -40 shows that it is the new entry.
    ox_obj_dict_store(od, small(40), small(0));
    EXPECT_EQ(repr(call_method(od, "keys")), "dict_keys([17, 3, 8, 25, 1, 12, 40])");
    EXPECT_EQ(repr(call_method(od, "values")), "dict_values([-17, -3, -8, -25, -1, -12, 0])");
}

TEST_F(VmTest, RemovedEntriesLetGoOfTheirValues) {
    // However an entry leaves, its value stays in no slot of the table, so
    // the collector can free it; an ordered table stays compact.
    struct Case {
        const char *what;
        ox_obj_t (*remove)(ox_obj_t d);  // returns the removed value
    } cases[] = {
        {"del", [](ox_obj_t d) {
             // The value is fetched before the removal, while it can still be looked up. Key 2 is
             // the middle one of three, so an ordered table has to close a gap and not just drop
             // its last entry.
             ox_obj_t v = ox_obj_dict_get(d, small(2));
             ox_obj_subscr(d, small(2), OX_OBJ_NULL);
             return v;
         }},
        {"ox_obj_dict_delete", [](ox_obj_t d) {
             ox_obj_t v = ox_obj_dict_get(d, small(2));
             ox_obj_dict_delete(d, small(2));
             return v;
         }},
        {"pop", [](ox_obj_t d) { return call_method(d, "pop", {small(2)}); }},
        {"popitem", [](ox_obj_t d) {
             size_t n;
             ox_obj_t *pair_items;
             // popitem picks the entry itself, so the removed value is taken from the returned
             // pair and may belong to any of the three keys.
             ox_obj_tuple_get(call_method(d, "popitem"), &n, &pair_items);
             return pair_items[1];
         }},
    };
    for (const auto &c : cases) {
        for (bool ordered : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ordered ? " (OrderedDict)" : " (dict)"));
            ox_obj_t d = call(ordered ? ODICT() : DICT());
            for (int k = 1; k <= 3; k++) {
                // Each value is a new list, so it is a distinct object on the heap and a match in
                // the slot scan can only mean that very value.
                ox_obj_dict_store(d, small(k), list_of({small(k)}));
            }
            ox_obj_t removed = c.remove(d);
            // Guards the scan below: if the removal handed back something other than the stored
            // list, finding it in no slot would prove nothing.
            ASSERT_TRUE(ox_obj_is_exact_type(removed, &ox_type_list));
            const ox_map_t *map = ox_obj_dict_get_map(d);
            EXPECT_EQ(map->used, 2u);
            // Runs over the whole allocation and not just the live entries, because a value left
            // behind in a deleted slot would still be reachable through the table and keep the
            // object alive.
            for (size_t i = 0; i < map->alloc; i++) {
                EXPECT_NE(map->table[i].value, removed) << "slot " << i;
                // An ordered table holds nothing past its live entries.
                if (ordered && i >= map->used) {
                    EXPECT_EQ(map->table[i].key, OX_OBJ_NULL) << "slot " << i;
                }
            }
        }
    }
}

TEST_F(VmTest, DictCopyTakesTheTableAsAFinaliserLeftIt) {
    // The copy's table allocation collects, and a finaliser changes the dict
    // meanwhile (as a __del__ may): the copy is of the dict as it then is.
    struct Case {
        const char *what;
        void (*change)(ox_obj_t d);
        size_t len;
    } cases[] = {
        {"emptied", [](ox_obj_t d) { call_method(d, "clear"); }, 0},
        // A store into a free slot: the table keeps its size but no longer
        // holds qstr keys only.
        {"given an int key", [](ox_obj_t d) { ox_obj_dict_store(d, small(99), small(0)); }, 4},
    };
    for (const auto &c : cases) {
        for (bool ordered : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ordered ? " (OrderedDict)" : " (dict)"));
            ox_obj_t d = call(ordered ? ODICT() : DICT());
            for (const char *k : {"a", "b", "c"}) {
                ox_obj_dict_store(d, qs(k), small(1));
            }
            const ox_map_t *map = ox_obj_dict_get_map(d);
            // A free slot has to exist, so that adding the int key does not make the table grow.
            // The table then has the same size before and after the change, and a size check alone
            // could not notice it.
            ASSERT_LT(map->used, map->alloc);
            oxtest::finalise_fillers_t fillers = {};
            // The size passed is that of the table to be copied, which aims the finaliser at the
            // copy's table allocation, after the copy has begun.
            ASSERT_TRUE(oxtest::finalise_in_alloc_of(map->alloc * sizeof(ox_map_elem_t), d, c.change, fillers));
            ox_obj_t copy = OX_OBJ_NULL;
            // A raise is caught here so that the fillers are released on both paths. The assertion
            // on exc comes after the release because a failing ASSERT leaves the test at once.
            ox_obj_t exc = catch_raise([&] { copy = ox_obj_dict_copy(d); });
            oxtest::finalise_release(fillers);
            ASSERT_EQ(exc, OX_OBJ_NULL) << exc_text(exc);
            // Without this check the test could pass with the finaliser not having run during the
            // copy, and so without the case it is meant to cover.
            EXPECT_EQ(oxtest::finalise_runs, 1);
            ASSERT_EQ(ox_obj_dict_len(d), c.len);
            EXPECT_EQ(ox_obj_dict_len(copy), c.len);
            // Every key of each is found in the other.
            EXPECT_TRUE(ox_obj_equal(copy, d));
            EXPECT_TRUE(ox_obj_equal(d, copy));
            // The copy is a sound table of its own.
            ox_obj_dict_store(copy, small(7), small(8));
            EXPECT_EQ(ox_obj_dict_get(copy, small(7)), small(8));
            EXPECT_EQ(ox_obj_dict_len(d), c.len);
        }
    }
}

TEST_F(VmTest, DictResizeTakesTheTableAsAFinaliserLeftIt) {
    // A store into a full dict of interned-string keys resizes it, and the
    // new table's allocation collects: a finaliser clears the dict
    // meanwhile, freeing its table. The resize must start over from the
    // emptied dict, not copy the freed table.
    ox_obj_t d = call(DICT());
    for (const char *k : {"a", "b", "c", "d"}) {
        ox_obj_dict_store(d, qs(k), qs(k));
    }
    const ox_map_t *map = ox_obj_dict_get_map(d);
    ASSERT_EQ(map->used, map->alloc);
    oxtest::finalise_fillers_t fillers = {};
    ASSERT_TRUE(oxtest::finalise_in_alloc_of((map->alloc + 1) * sizeof(ox_map_elem_t), d,
                                             [](ox_obj_t target) { call_method(target, "clear"); }, fillers));
    ox_obj_t exc = catch_raise([&] { ox_obj_dict_store(d, qs("e"), qs("e")); });
    oxtest::finalise_release(fillers);
    ASSERT_EQ(exc, OX_OBJ_NULL) << exc_text(exc);
    EXPECT_EQ(oxtest::finalise_runs, 1);
    EXPECT_EQ(ox_obj_dict_len(d), 1u);
    EXPECT_EQ(ox_obj_dict_get(d, qs("e")), qs("e"));
    EXPECT_EQ(call_method(d, "get", {qs("a")}), ox_const_none);
}
