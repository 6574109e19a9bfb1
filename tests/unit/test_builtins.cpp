// The builtins module: the namespace table and its override dict, and the
// built-in functions called as Python code calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "py/builtin.h"
#include "py/objconsole.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstringio.h"
#include "py/oxhal.h"
#include "py/modio.h"
#include "tests/unit/support/values.h"

using namespace oxtest;

namespace {

// Looks the name up as running code does, through the globals first, so a test that stores a
// global or an override of the same name sees that value here. A name found nowhere raises
// NameError, so a misspelt name fails at the lookup and not in the call that follows.
ox_obj_t builtin(const char *name) { return ox_load_global(q(name)); }
ox_obj_t builtins_module() { return OX_OBJ_FROM_PTR(&ox_module_builtins); }
ox_obj_t flt(float f) { return ox_obj_new_float(f); }

// Captured standard output with the console's CR LF line ends made LF.
std::string captured_lines() {
    // Reading the captured text also ends the capture, so each call needs its own CaptureStdout
    // before it. CR is dropped wherever it stands, not only before LF, which lets the help tests
    // count characters and lines as if the console wrote plain LF.
    std::string out = testing::internal::GetCapturedStdout();
    std::string lines;
    for (char ch : out) {
        if (ch != '\r') {
            lines += ch;
        }
    }
    return lines;
}

// A module with a __getattr__ that raises ValueError for every name (int()
// of the name), to show which lookups catch only AttributeError.
ox_obj_t hostile_module() {
    ox_obj_t m = ox_obj_new_module(q("hostile"));
    // The int type itself serves as the hook: a lookup of foo becomes int('foo'), which raises
    // ValueError with a fixed message. No function has to be compiled, and the tests can compare
    // the exact text.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_obj_module_get_globals(m)), OX_OBJ_NEW_QSTR(q("__getattr__")),
                      type_obj(&ox_type_int));
    return m;
}

class BuiltinsTest : public VmTest {};

// ---- The namespace --------------------------------------------------------------

TEST_F(BuiltinsTest, NamespaceHoldsTypesFunctionsAndExceptions) {
    EXPECT_EQ(builtin("int"), type_obj(&ox_type_int));
    EXPECT_EQ(builtin("str"), type_obj(&ox_type_str));
    EXPECT_EQ(builtin("list"), type_obj(&ox_type_list));
    EXPECT_EQ(builtin("ValueError"), type_obj(&ox_type_ValueError));
    EXPECT_EQ(builtin("FutureWarning"), type_obj(&ox_type_FutureWarning));
    EXPECT_EQ(builtin("Ellipsis"), ox_const_ellipsis);
    EXPECT_EQ(builtin("NotImplemented"), ox_const_notimplemented);
    EXPECT_EQ(builtin("next"), OX_OBJ_FROM_PTR(&ox_builtin_next_obj));
    // Class statements reach the class builder through the table.
    EXPECT_EQ(ox_load_build_class(), builtin("__build_class__"));
    EXPECT_EQ(call(builtin("isinstance"), {small(1), type_obj(&ox_type_int)}), ox_const_true);
    EXPECT_EQ(call(builtin("issubclass"), {type_obj(&ox_type_KeyError), type_obj(&ox_type_LookupError)}), ox_const_true);
    EXPECT_EQ(repr(ox_load_attr(builtins_module(), OX_QSTR___name__)), "'builtins'");
    // The table starts with __name__ and has no format function.
    EXPECT_EQ(ox_module_builtins.globals->map.table[0].key, OX_OBJ_NEW_QSTR(OX_QSTR___name__));
    // The lookup inside builtin() is what raises here; nothing gets called. Adding a format
    // function to the table would break this line.
    EXPECT_RAISES(builtin("format"), "NameError: name 'format' isn't defined");
}

TEST_F(BuiltinsTest, AssignmentToBuiltinsOverridesForAllCode) {
    ox_obj_t b = builtins_module();
    // The new abs is the len function object itself, so both names load the same object, and the
    // call below, abs('abc'), gives 3 and not a type error.
    ox_store_attr(b, q("abs"), builtin("len"));
    EXPECT_EQ(builtin("abs"), builtin("len"));
    // Reading the attribute back gives what was assigned.
    EXPECT_EQ(ox_load_attr(b, q("abs")), builtin("len"));
    ox_store_attr(b, q("brand_new"), small(3));
    EXPECT_EQ(ox_load_attr(b, q("brand_new")), small(3));
    EXPECT_EQ(builtin("brand_new"), small(3));
    EXPECT_EQ(call(builtin("abs"), {str("abc")}), small(3));
    // A global of the running module still shadows the override.
    ox_store_global(q("abs"), small(1));
    EXPECT_EQ(builtin("abs"), small(1));
    // The global has to go before the override is deleted. While it exists, loading abs gives 1,
    // and the check that the built-in came back would find the int and never reach the table.
    ox_delete_global(q("abs"));
    // Deleting the override brings the built-in back.
    ox_store_attr(b, q("abs"), OX_OBJ_NULL);
    EXPECT_EQ(call(builtin("abs"), {small(-5)}), small(5));
    // Deleting a name that was never assigned fails.
    EXPECT_RAISES(ox_store_attr(b, q("abs"), OX_OBJ_NULL), "AttributeError: can't set attribute 'abs'");
    // The VM's reset drops the override dict.
    ox_store_attr(b, q("abs"), small(0));
    // The int 0 stored just before can't be called, so if the override outlived the restart, the
    // call of abs below would raise instead of giving 5. The VM is started again at once because
    // the rest of the test needs a running one.
    vm_stop();
    vm_start();
    EXPECT_EQ(call(builtin("abs"), {small(-5)}), small(5));
}

TEST_F(BuiltinsTest, ReplPrintStoresUnderscoreInBuiltins) {
    testing::internal::CaptureStdout();
    call(builtin("__repl_print__"), {small(42)});
    // None prints nothing and does not touch the underscore name: the captured output holds the
    // one line for 42, and the name still gives 42 after this call.
    call(builtin("__repl_print__"), {ox_const_none});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "42\r\n");
    EXPECT_EQ(builtin("_"), small(42));
}

// ---- Functions with plain results ------------------------------------------------

// A call of a built-in by name and what it must give: the repr of the
// result, or the "Type: message" text of the exception it raises.
struct call_case {
    const char *fun;
    // Three slots are enough for the longest call in the tables. Slots left out of an initialiser
    // are zeroed and must not be passed on, so n has to match the number of arguments written;
    // nothing checks that it does.
    ox_obj_t args[3];
    size_t n;
    const char *expected;
};

// The array is taken by reference so that its length N is deduced and the loop covers the whole
// table. The raises flag holds for a whole table, so cases that give a result and cases that raise
// need separate ones. The trace adds the function's name to a failure, which would otherwise point
// only at the shared lines below.
template <size_t N>
void check_calls(const call_case (&cases)[N], bool raises) {
    for (const call_case &t : cases) {
        SCOPED_TRACE(t.fun);
        if (raises) {
            EXPECT_RAISES(ox_call_function_n_kw(builtin(t.fun), t.n, 0, t.args), t.expected);
        } else {
            EXPECT_EQ(repr(ox_call_function_n_kw(builtin(t.fun), t.n, 0, t.args)), t.expected);
        }
    }
}

TEST_F(BuiltinsTest, FunctionResults) {
    // Results are compared as repr text, so the type counts too: 1 and 1.0 differ, which is how
    // the tie cases of max and min show which item won. A string result is quoted once by the
    // helper, so the repr case is quoted twice. divmod rounds down: -7 = -4 * 2 + 1 gives (-4, 1).
    // Three-argument pow takes the remainder: 1024 % 1000 = 24, and None as the modulus means
    // there is none. For ord, the bytes e2 82 ac decode to 0x20ac = 8364.
    const call_case cases[] = {
        {"abs", {small(-5)}, 1, "5"},
        {"abs", {flt(-2.5f)}, 1, "2.5"},
        {"all", {list_of({})}, 1, "True"},
        {"all", {list_of({small(1), small(0)})}, 1, "False"},
        {"any", {list_of({small(0), small(2)})}, 1, "True"},
        {"any", {list_of({})}, 1, "False"},
        {"bin", {small(5)}, 1, "'0b101'"},
        {"bin", {small(-5)}, 1, "'-0b101'"},
        {"hex", {small(255)}, 1, "'0xff'"},
        {"hex", {small(-1)}, 1, "'-0x1'"},
        {"oct", {small(8)}, 1, "'0o10'"},
        {"callable", {builtin("len")}, 1, "True"},
        {"callable", {small(1)}, 1, "False"},
        {"chr", {small(65)}, 1, "'A'"},
        {"chr", {small(0xe9)}, 1, "'\xc3\xa9'"},
        {"ord", {str("a")}, 1, "97"},
        {"ord", {str("\xc3\xa9")}, 1, "233"},
        {"ord", {str("\xe2\x82\xac")}, 1, "8364"},
        {"ord", {str("\xf4\x8f\xbf\xbf")}, 1, "1114111"},
        {"ord", {bytes("a")}, 1, "97"},
        {"ord", {bytes("\xff")}, 1, "255"},
        {"divmod", {small(7), small(2)}, 2, "(3, 1)"},
        {"divmod", {small(-7), small(2)}, 2, "(-4, 1)"},
        {"hash", {small(5)}, 1, "5"},
        {"len", {str("abc")}, 1, "3"},
        {"pow", {small(2), small(10)}, 2, "1024"},
        {"pow", {small(2), small(10), small(1000)}, 3, "24"},
        {"pow", {small(2), small(10), ox_const_none}, 3, "1024"},
        {"repr", {str("a'b")}, 1, "'\"a\\'b\"'"},
        {"sum", {list_of({small(1), small(2), small(3)})}, 1, "6"},
        {"sum", {list_of({str("a"), str("b")}), str("")}, 2, "'ab'"},
        {"sum", {list_of({list_of({small(1)}), list_of({small(2)})}), list_of({})}, 2, "[1, 2]"},
        {"sum", {list_of({}), small(5)}, 2, "5"},
        {"sorted", {str("cba")}, 1, "['a', 'b', 'c']"},
        {"max", {list_of({small(3), small(1), small(2)})}, 1, "3"},
        {"min", {small(3), small(1), small(2)}, 3, "1"},
        // The first of equal items wins.
        {"max", {small(1), flt(1.0f)}, 2, "1"},
        {"min", {flt(1.0f), small(1)}, 2, "1.0"},
    };
    check_calls(cases, false);
}

TEST_F(BuiltinsTest, FunctionErrors) {
    // Both ways of giving max and min nothing to choose from are errors when no default is passed.
    // sorted takes its key by keyword only, so a second positional argument is refused even though
    // len would be a valid key.
    const call_case cases[] = {
        {"chr", {small(0x110000)}, 1, "ValueError: char not in range(0x110000)"},
        {"chr", {small(-1)}, 1, "ValueError: char not in range(0x110000)"},
        {"ord", {str("ab")}, 1, "TypeError: ord() expected a character, but string of length 2 found"},
        {"ord", {str("")}, 1, "TypeError: ord() expected a character, but string of length 0 found"},
        // Characters are counted for str, bytes for bytes.
        {"ord", {str("\xc3\xa9\xc3\xa9")}, 1, "TypeError: ord() expected a character, but string of length 2 found"},
        {"ord", {bytes("ab")}, 1, "TypeError: ord() expected a character, but string of length 2 found"},
        {"max", {list_of({})}, 1, "ValueError: arg is an empty sequence"},
        {"min", {str("")}, 1, "ValueError: arg is an empty sequence"},
        {"sorted", {list_of({}), builtin("len")}, 2, "TypeError: must use keyword argument for key function"},
        {"divmod", {small(1), small(0)}, 2, "ZeroDivisionError: division by zero"},
    };
    check_calls(cases, true);
    // A code point beyond the machine word is out of range too.
    ox_obj_t huge = ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(40));
    EXPECT_RAISES(call(builtin("chr"), {huge}), "ValueError: char not in range(0x110000)");
}

TEST_F(BuiltinsTest, ChrGivesTheInternedCharacterAtBothEnds) {
    ox_obj_t top = call(builtin("chr"), {small(0x10ffff)});
    // chr must give an interned string, not a new heap string, even for the highest code point,
    // whose UTF-8 form takes four bytes. The text is then read with its length, since a character
    // may itself be a zero byte, as chr(0) at the end of this test is.
    EXPECT_TRUE(ox_obj_is_qstr(top));
    size_t len;
    const char *data = ox_obj_str_get_data(top, &len);
    EXPECT_EQ(std::string(data, len), "\xf4\x8f\xbf\xbf");
    EXPECT_EQ(call(builtin("ord"), {top}), small(0x10ffff));
    EXPECT_EQ(repr(call(builtin("chr"), {small(0)})), "'\\x00'");
}

TEST_F(BuiltinsTest, MaxMinKeyAndDefault) {
    ox_obj_t words = list_of({str("ab"), str("c"), str("de")});
    // The keys are the lengths 2, 1 and 2. 'ab' and 'de' tie for the maximum and the earlier one
    // is kept; 'c' is the only word of length 1. The result is the item, not its key.
    EXPECT_EQ(repr(call(builtin("max"), {words}, {{"key", builtin("len")}})), "'ab'");
    EXPECT_EQ(repr(call(builtin("min"), {words}, {{"key", builtin("len")}})), "'c'");
    EXPECT_EQ(call(builtin("max"), {list_of({})}, {{"default", small(7)}}), small(7));
    // A default does not replace a found item, and key=None is no key.
    EXPECT_EQ(call(builtin("min"), {list_of({small(3)})}, {{"default", small(7)}, {"key", ox_const_none}}),
              small(3));
    // An unknown keyword must raise rather than be ignored. Only the fact that something is raised
    // is checked, not its type or message.
    EXPECT_NE(catch_raise([&] { call(builtin("max"), {words}, {{"bogus", small(1)}}); }), OX_OBJ_NULL);
}

TEST_F(BuiltinsTest, SortedKeywords) {
    ox_obj_t l = list_of({small(2), small(3), small(1)});
    EXPECT_EQ(repr(call(builtin("sorted"), {l}, {{"reverse", ox_const_true}})), "[3, 2, 1]");
    EXPECT_EQ(repr(l), "[2, 3, 1]");  // the argument stays as it was
    // Despite the variable's name the key is abs: -3, 1 and -2 sort by 3, 1 and 2, which gives 1,
    // -2, -3. The list holds the original items, so the signs are still there.
    ox_obj_t neg = builtin("abs");
    EXPECT_EQ(repr(call(builtin("sorted"), {list_of({small(-3), small(1), small(-2)})}, {{"key", neg}})),
              "[1, -2, -3]");
}

// ---- round ---------------------------------------------------------------------------

TEST_F(BuiltinsTest, RoundIntegersHalfToEven) {
    struct c {
        ox_int_t x, n;
        ox_int_t expected;
    };
    // A tie goes to the even multiple: 25 lies halfway between 20 and 30 and goes to 20 (2 is
    // even), while 35 goes to 40. With -2 digits, 1250 gives 1200 and 1350 gives 1400. 500 to
    // thousands is a tie between 0 and 1000 and gives 0, but 501 is past the middle and gives
    // 1000. The negative inputs mirror the positive ones. Zero or positive digits leave an int as
    // it is.
    const c cases[] = {
        {25, -1, 20},   {35, -1, 40},   {15, -1, 20},   {5, -1, 0},     {-5, -1, 0},    {-15, -1, -20},
        {-25, -1, -20}, {-35, -1, -40}, {1234, -2, 1200}, {1250, -2, 1200}, {1350, -2, 1400}, {7, 0, 7},
        {7, 3, 7},      {123, -3, 0},   {500, -3, 0},   {501, -3, 1000},
    };
    for (const c &t : cases) {
        EXPECT_EQ(call(builtin("round"), {small(t.x), small(t.n)}), small(t.expected)) << t.x << " " << t.n;
    }
    EXPECT_EQ(call(builtin("round"), {small(7)}), small(7));
    // True rounds to the int 1, not back to True; the two are different objects, so this
    // comparison tells them apart.
    EXPECT_EQ(call(builtin("round"), {ox_const_true}), small(1));
    // A long int rounds the same way.
    ox_obj_t big = ox_binary_op(OX_BINARY_OP_POWER, small(10), small(30));
    // 10**30 + 5 is exactly halfway between 10**30 and 10**30 + 10. In tens, 10**29 is even, so
    // the lower one wins. The reprs are compared because two equal long ints may be separate
    // objects.
    ox_obj_t big_plus = ox_binary_op(OX_BINARY_OP_ADD, big, small(5));
    EXPECT_EQ(repr(call(builtin("round"), {big_plus, small(-1)})), repr(big));
}

TEST_F(BuiltinsTest, RoundWithHugeNdigitsNeitherHangsNorFails) {
    // 10 ** 1000000 would take the heap and a long time: every int rounds
    // to 0 long before that.
    EXPECT_EQ(call(builtin("round"), {small(123), small(-1000000)}), small(0));
    // -1 << 80 does not fit a machine word, so round has to take its sign from the long int
    // instead of converting it, which would overflow. The result is the same as for any digit
    // count far to the left.
    ox_obj_t huge_neg = ox_binary_op(OX_BINARY_OP_LSHIFT, small(-1), small(80));
    EXPECT_EQ(call(builtin("round"), {small(123), huge_neg}), small(0));
    ox_obj_t big = ox_binary_op(OX_BINARY_OP_POWER, small(10), small(40));
    EXPECT_EQ(call(builtin("round"), {big, small(-1000000)}), small(0));
    // This compares object references, not values, so round must hand back the very int it was
    // given when there is nothing to round off.
    EXPECT_EQ(call(builtin("round"), {big, ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(80))}), big);
    // Floats: far to the right nothing is rounded off, far to the left
    // everything is (not inf * 0 or 0 / 0 = nan).
    EXPECT_EQ(repr(call(builtin("round"), {flt(1.5f), small(400)})), "1.5");
    EXPECT_EQ(repr(call(builtin("round"), {flt(1.5f), small(-400)})), "0.0");
    // Rounding to zero keeps the sign of a float, hence -0.0. An int has no negative zero, so -0.5
    // rounded without a digit count gives a plain 0 in the next test.
    EXPECT_EQ(repr(call(builtin("round"), {flt(-1.5f), small(-400)})), "-0.0");
    // Scaling by 10**10 before rounding would pass the largest single-precision value, about
    // 3.4e38, and turn this into inf. The value must come back unchanged.
    EXPECT_EQ(repr(call(builtin("round"), {flt(3e38f), small(10)})), repr(flt(3e38f)));
    EXPECT_EQ(repr(call(builtin("round"), {flt(1.5f), huge_neg})), "0.0");
}

TEST_F(BuiltinsTest, RoundFloats) {
    // Without a digit count, or with None, the result is an int, and ties go to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(call(builtin("round"), {flt(2.5f)}), small(2));
    EXPECT_EQ(call(builtin("round"), {flt(3.5f)}), small(4));
    EXPECT_EQ(call(builtin("round"), {flt(-0.5f)}), small(0));
    EXPECT_EQ(call(builtin("round"), {flt(-1.5f)}), small(-2));
    EXPECT_EQ(call(builtin("round"), {flt(2.5f), ox_const_none}), small(2));
    // 1.25 is exact in binary, so this is a true tie: 12.5 tenths go to the even 12. The result
    // stays a float, and since 1.2 has no exact binary form it is compared with a tolerance.
    ox_obj_t r = call(builtin("round"), {flt(1.25f), small(1)});
    ASSERT_TRUE(ox_obj_is_float(r));
    EXPECT_NEAR(ox_obj_float_get(r), 1.2f, 1e-6f);
    EXPECT_EQ(repr(call(builtin("round"), {flt(1234.5678f), small(-2)})), "1200.0");
    EXPECT_RAISES(call(builtin("round"), {flt(INFINITY)}), "OverflowError: can't convert inf to int");
    EXPECT_RAISES(call(builtin("round"), {flt(NAN)}), "ValueError: can't convert NaN to int");
    // With a digit count the result stays a float, so infinity can be returned as it is. The two
    // errors above arise only because a call without digits has to produce an int, and neither inf
    // nor NaN has one.
    EXPECT_EQ(repr(call(builtin("round"), {flt(INFINITY), small(2)})), "inf");
}

// ---- Attributes ---------------------------------------------------------------------

TEST_F(BuiltinsTest, GetattrSetattrDelattrHasattr) {
    ox_obj_t m = ox_obj_new_module(q("mod"));
    call(builtin("setattr"), {m, str("x"), small(5)});
    EXPECT_EQ(call(builtin("getattr"), {m, str("x")}), small(5));
    EXPECT_EQ(call(builtin("hasattr"), {m, str("x")}), ox_const_true);
    call(builtin("delattr"), {m, str("x")});
    EXPECT_EQ(call(builtin("hasattr"), {m, str("x")}), ox_const_false);
    // The attribute was deleted above, so the default is what comes back; the same lookup without
    // a default raises.
    EXPECT_EQ(call(builtin("getattr"), {m, str("x"), small(9)}), small(9));
    EXPECT_RAISES(call(builtin("getattr"), {m, str("x")}), "AttributeError: 'module' object has no attribute 'x'");
    // A method found on the type comes back bound.
    ox_obj_t l = list_of({});
    // The attribute exists, so the None default must not be used. That the result is bound shows
    // in the next call: it passes only the item, and the item lands in this same list.
    ox_obj_t append = call(builtin("getattr"), {l, str("append"), ox_const_none});
    call(append, {small(1)});
    EXPECT_EQ(repr(l), "[1]");
    EXPECT_NE(catch_raise([&] { call(builtin("getattr"), {l, small(1)}); }), OX_OBJ_NULL);
}

TEST_F(BuiltinsTest, OnlyAttributeErrorIsCaught) {
    ox_obj_t m = hostile_module();
    // The default 1 must not hide the ValueError, and hasattr must not turn it into False. Both
    // stand in only for an AttributeError; a broken hook has to stay visible to the caller.
    EXPECT_RAISES(call(builtin("getattr"), {m, str("foo"), small(1)}),
                  "ValueError: invalid syntax for integer with base 10");
    EXPECT_RAISES(call(builtin("hasattr"), {m, str("foo")}), "ValueError: invalid syntax for integer with base 10");
}

TEST_F(BuiltinsTest, DirListsLocalsOrAttributes) {
    ox_store_name(q("some_local_name"), small(1));
    // Without an argument dir lists the current local names. At this point the locals are the main
    // module's dict, so it holds both the name stored above and __name__.
    ox_obj_t names = call(builtin("dir"));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(q("some_local_name")), names), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(OX_QSTR___name__), names), ox_const_true);
    ox_obj_t list_names = call(builtin("dir"), {list_of({})});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(OX_QSTR_append), list_names), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(OX_QSTR_keys), list_names), ox_const_false);
    ox_obj_t m = ox_obj_new_module(q("mod"));
    ox_store_attr(m, q("some_module_attr"), small(1));
    ox_obj_t mod_names = call(builtin("dir"), {m});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(q("some_module_attr")), mod_names), ox_const_true);
    // The name stored at the top of the test is in the main dict only, so its absence here shows
    // that dir of a module lists that module's names and does not mix in the caller's.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, OX_OBJ_NEW_QSTR(q("some_local_name")), mod_names), ox_const_false);
    // A lookup that raises something else than AttributeError is not hidden.
    EXPECT_NE(catch_raise([&] { call(builtin("dir"), {hostile_module()}); }), OX_OBJ_NULL);
}

TEST_F(BuiltinsTest, GlobalsLocalsAndId) {
    // Both calls return the live dicts and not copies, so code that writes to globals() changes
    // the module's variables.
    EXPECT_EQ(call(builtin("globals")), OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)));
    EXPECT_EQ(call(builtin("locals")), OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)));
    ox_obj_t l = list_of({});
    // Ids are compared by value, so the check holds even if each call makes a new int object. In
    // the next line the first list is still held while the second is created, so the two can't
    // share an address.
    EXPECT_TRUE(ox_obj_equal(call(builtin("id"), {l}), call(builtin("id"), {l})));
    EXPECT_FALSE(ox_obj_equal(call(builtin("id"), {l}), call(builtin("id"), {list_of({})})));
}

TEST_F(BuiltinsTest, IterAndNext) {
    ox_obj_t it = call(builtin("iter"), {list_of({small(1)})});
    EXPECT_EQ(call(builtin("next"), {it}), small(1));
    // The only item was taken by the line above, so the iterator is at its end: with a default
    // next returns it, and asked again without one it raises. Being exhausted is lasting, and
    // handing out the default does not reset it.
    EXPECT_EQ(call(builtin("next"), {it, small(0)}), small(0));
    EXPECT_RAISES(call(builtin("next"), {it}), "StopIteration: ");
    EXPECT_RAISES(call(builtin("iter"), {small(1)}), "TypeError: 'int' object isn't iterable");
}

// ---- print and input ----------------------------------------------------------------

TEST_F(BuiltinsTest, PrintToAStream) {
    ox_obj_t sio = call(ox_load_attr(OX_OBJ_FROM_PTR(&ox_module_io), q("StringIO")));
    // Top-level strings print without quotes, but those inside a list print as their repr, hence a
    // and ['b'].
    call(builtin("print"), {small(1), str("a"), list_of({str("b")})}, {{"file", sio}});
    call(builtin("print"), {small(1), small(2)}, {{"sep", str("--")}, {"end", str("!")}, {"file", sio}});
    // With no values only the line end is written. It comes right after the "!" that ended the
    // call above without a newline, and so closes that line. None for sep and end in the next call
    // means the usual space and newline. A StringIO gets plain LF; the CR LF form belongs to the
    // console.
    call(builtin("print"), {}, {{"file", sio}, {"flush", ox_const_true}});
    call(builtin("print"), {small(3)}, {{"file", sio}, {"sep", ox_const_none}, {"end", ox_const_none}});
    EXPECT_EQ(repr(call_method(sio, "getvalue")), "\"1 a ['b']\\n1--2!\\n3\\n\"");
}

TEST_F(BuiltinsTest, PrintToStdoutAndItsErrors) {
    testing::internal::CaptureStdout();
    call(builtin("print"), {str("x"), small(2)}, {{"flush", ox_const_true}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x 2\r\n");  // the console ends lines with CR LF
    EXPECT_RAISES(call(builtin("print"), {small(1)}, {{"sep", small(1)}}),
                  "TypeError: sep must be None or a string");
    EXPECT_RAISES(call(builtin("print"), {small(1)}, {{"file", small(1)}}),
                  "OSError: stream operation not supported");
    EXPECT_NE(catch_raise([&] { call(builtin("print"), {small(1)}, {{"bogus", small(1)}}); }), OX_OBJ_NULL);
}

// The code that fake_readline returns and the text it adds to the line are set by the test before
// each input() call. 0 stands for a finished line, otherwise the code is the control character
// that ended it.
int fake_readline_result;
const char *fake_readline_text;
int fake_readline(vstr_t *line, const char *) {
    vstr_add_str(line, fake_readline_text);
    return fake_readline_result;
}

TEST_F(BuiltinsTest, InputThroughTheLineEditorHook) {
    ox_builtin_input_set_readline(fake_readline);
    fake_readline_text = "typed";
    fake_readline_result = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(repr(call(builtin("input"), {str("? ")})), "'typed'");
    // The fake editor ignores its prompt argument and prints nothing, so the prompt seen here was
    // written by input itself.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "? ");
    // The text is still "typed" here. Ctrl-C throws it away and raises, unlike Ctrl-D, which only
    // counts as the end of input when the line is empty.
    fake_readline_result = OX_CHAR_CTRL_C;
    EXPECT_RAISES(call(builtin("input")), "KeyboardInterrupt: ");
    fake_readline_text = "";
    fake_readline_result = OX_CHAR_CTRL_D;
    EXPECT_RAISES(call(builtin("input")), "EOFError: ");
    // Ctrl-D after some text ends the line with that text.
    fake_readline_text = "part";
    EXPECT_EQ(repr(call(builtin("input"))), "'part'");
    // The hook is cleared so that the next input test reads from the console hooks; with the fake
    // editor left in place that test would never reach its fake console.
    ox_builtin_input_set_readline(nullptr);
}

// Console input for the plain reader: the bytes of fake_console_input, then
// the end of input.
const char *fake_console_input;
int fake_rx_chr() {
    // The pointer stays on the terminating zero, so every further read reports the end again. That
    // is what lets input() return 'partial' first and raise EOFError on the next call.
    if (*fake_console_input == '\0') {
        return -1;
    }
    // The cast keeps a byte such as 0xff at 255. As a signed char it would be -1 and look like the
    // end of the input.
    return static_cast<unsigned char>(*fake_console_input++);
}
void fake_tx_strn(const char *, size_t) {}
ox_uint_t fake_poll(ox_uint_t) { return 0; }
const ox_console_hooks_t fake_console = {fake_rx_chr, fake_tx_strn, fake_poll};

TEST_F(BuiltinsTest, InputWithoutALineEditorSplitsAtAnyLineEnd) {
    ox_console_set_hooks(&fake_console);
    // CR LF is one line end: the LF does not make an empty line of its own.
    fake_console_input = "crlf\r\nlf\ncr\r\rafter empty\n\npartial";
    // CR, LF and CR LF each end one line. The two CRs after "cr" are therefore two ends, the
    // second giving an empty line, and so are the two LFs after "after empty". The last text has
    // no line end and is still returned.
    const char *lines[] = {"'crlf'", "'lf'", "'cr'", "''", "'after empty'", "''", "'partial'"};
    for (const char *expected : lines) {
        EXPECT_EQ(repr(call(builtin("input"))), expected);
    }
    EXPECT_RAISES(call(builtin("input")), "EOFError: ");
    fake_console_input = "\x03";
    EXPECT_RAISES(call(builtin("input")), "KeyboardInterrupt: ");
    ox_console_set_hooks(nullptr);
}

// ---- eval, exec and compile ------------------------------------------------------

class EvalExecTest : public VmTest {};

ox_obj_t dict_get(ox_obj_t d, const char *key) {
    ox_map_elem_t *e = ox_map_lookup(ox_obj_dict_get_map(d), OX_OBJ_NEW_QSTR(q(key)), OX_MAP_LOOKUP);
    // A missing key gives OX_OBJ_NULL instead of raising, so a test can check that a name was not
    // stored and tell this apart from a stored None.
    return e == nullptr ? OX_OBJ_NULL : e->value;
}

TEST_F(EvalExecTest, EvalAndExecSource) {
    EXPECT_EQ(call(builtin("eval"), {str("1 + 2")}), small(3));
    EXPECT_EQ(call(builtin("eval"), {bytes("2 * 3")}), small(6));
    ox_obj_t g = ox_obj_new_dict(0);
    // exec always gives None; its effect is in the dict. The same g then serves eval, which finds
    // x = 5 there and gives 10.
    EXPECT_EQ(call(builtin("exec"), {str("x = 5\ny = x + 1\n"), g}), ox_const_none);
    EXPECT_EQ(dict_get(g, "y"), small(6));
    EXPECT_EQ(call(builtin("eval"), {str("x * 2"), g}), small(10));
    // Separate locals take the stores; globals still answer loads.
    ox_obj_t l = ox_obj_new_dict(0);
    call(builtin("exec"), {str("z = x + 1"), g, l});
    EXPECT_EQ(dict_get(l, "z"), small(6));
    // z went to the separate locals only: x was read from g, but nothing was written back to it.
    EXPECT_EQ(dict_get(g, "z"), OX_OBJ_NULL);
    // Defaults are the current dicts.
    call(builtin("exec"), {str("here = 1")});
    EXPECT_EQ(ox_load_global(q("here")), small(1));
}

TEST_F(EvalExecTest, DictsAreCheckedAndRestoredAfterErrors) {
    EXPECT_RAISES(call(builtin("eval"), {str("1"), small(1)}), "TypeError: ");
    EXPECT_RAISES(call(builtin("eval"), {str("1"), ox_obj_new_dict(0), small(1)}), "TypeError: ");
    ox_obj_t g = ox_obj_new_dict(0);
    EXPECT_RAISES(call(builtin("exec"), {str("1 // 0"), g}), "ZeroDivisionError: division by zero");
    // exec makes g the current dict while the code runs. An exception must undo this on its way
    // out, or the code that runs afterwards would read and store its globals in g.
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), &OX_STATE_VM(dict_main));
    ox_obj_t exc = catch_raise([] { call(builtin("eval"), {str("1 +")}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, type_obj(&ox_type_SyntaxError)));
}

TEST_F(EvalExecTest, CompiledCodeRunsWithTheChosenDicts) {
    // One code object runs twice. Names are looked up when it runs and not when it is compiled, so
    // b = 1 in g1 gives a = 2 and b = 10 in g2 gives a = 11.
    ox_obj_t code = call(builtin("compile"), {str("a = b + 1"), str("<f>"), str("exec")});
    EXPECT_TRUE(ox_obj_is_exact_type(code, &ox_type_code));
    ox_obj_t g1 = ox_obj_new_dict(0);
    ox_obj_dict_store(g1, OX_OBJ_NEW_QSTR(q("b")), small(1));
    ox_obj_t g2 = ox_obj_new_dict(0);
    ox_obj_dict_store(g2, OX_OBJ_NEW_QSTR(q("b")), small(10));
    call(builtin("exec"), {code, g1});
    call(builtin("exec"), {code, g2});
    EXPECT_EQ(dict_get(g1, "a"), small(2));
    EXPECT_EQ(dict_get(g2, "a"), small(11));
    ox_obj_t expr = call(builtin("compile"), {str("b * 2"), str("<f>"), str("eval")});
    EXPECT_EQ(call(builtin("eval"), {expr, g2}), small(20));
    EXPECT_RAISES(call(builtin("compile"), {str("1"), str("<f>"), str("run")}), "ValueError: bad compile mode");
    // Further arguments are accepted and ignored.
    call(builtin("compile"), {str("1"), str("<f>"), str("single"), small(0), ox_const_true});
}

// ---- help --------------------------------------------------------------------------------

TEST_F(BuiltinsTest, HelpModulesListsBothTablesInColumns) {
    testing::internal::CaptureStdout();
    call(builtin("help"), {str("modules")});
    std::string out = captured_lines();
    // The port's modules (board, microcontroller, ...) are listed too.
    size_t n_modules =
        ox_builtin_module_map.used + ox_builtin_extensible_module_map.used + ox_port_builtin_module_map.used;
    // Four names go in a row and a part-filled last row counts, so this rounds up: 40 modules need
    // 10 rows and 41 need 11. The closing sentence about the filesystem adds one more line to the
    // count below.
    size_t rows = (n_modules + 3) / 4;
    // Count the rows and check the column layout of the first one.
    size_t n_lines = 0;
    for (char ch : out) {
        n_lines += ch == '\n';
    }
    EXPECT_EQ(n_lines, rows + 1);
    // The sentence has 34 characters and a newline, so finding it at size - 35 proves that nothing
    // follows it.
    EXPECT_EQ(out.rfind("Plus any modules on the filesystem\n"), out.size() - 35);
    EXPECT_EQ(out.substr(0, 10), "__future__");
    // The first name has 10 characters and is padded with 8 spaces, which makes the column 18
    // wide.
    EXPECT_EQ(out.substr(10, 8), std::string(8, ' '));
}

TEST_F(BuiltinsTest, HelpOfAnObjectListsItsTypesMembers) {
    testing::internal::CaptureStdout();
    call(builtin("help"), {OX_OBJ_FROM_PTR(&ox_module_oxbow)});
    std::string out = captured_lines();
    EXPECT_EQ(out.substr(0, 45), "object <module 'oxbow'> is of type module\n  _");
    EXPECT_NE(out.find("  const -- <function>"), std::string::npos) << out;
    // Reading the output ended the first capture, so a new one starts before each help call.
    // Without it the text would go to the real output.
    testing::internal::CaptureStdout();
    call(builtin("help"), {small(1)});
    out = captured_lines();
    EXPECT_EQ(out.substr(0, 26), "object 1 is of type int\n  ");
    // An int has no members of its own, so the ones listed come from its type.
    EXPECT_NE(out.find("  from_bytes -- "), std::string::npos) << out;
    // A type lists its own members.
    testing::internal::CaptureStdout();
    call(builtin("help"), {type_obj(&ox_type_list)});
    out = captured_lines();
    EXPECT_EQ(out.substr(0, 37), "object <class 'list'> is of type type");
    EXPECT_NE(out.find("  append -- "), std::string::npos) << out;
    testing::internal::CaptureStdout();
    call(builtin("help"));
    out = captured_lines();
    EXPECT_EQ(out.substr(0, 48), "Welcome to Brackwell Fernlight 11.0.0-alpha.2!\n\n");
    EXPECT_NE(out.find("help(\"modules\")"), std::string::npos);
}

}  // namespace
