// The int type: canonical forms at the small-int boundary, the operator
// rules and their errors, int() construction, the methods bit_length,
// to_bytes and from_bytes, printing, hashing and machine-word access.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::long_form;
using oxtest::small;
using oxtest::str;
namespace {

// Four MiB for the managed heap that each test's VM is started with.
constexpr size_t kHeapBytes = 4 * 1024 * 1024;

// Fixture for all the int tests. Each test gets its own VM, so objects such as parsed numbers must
// be created inside a test body and not in static data.
class Int : public oxtest::VmTest {
   protected:
    // Replaces the base fixture's set-up without calling it, so that the VM starts with the heap
    // size chosen here. Anything added to the base SetUp will not run for these tests.
    void SetUp() override { oxtest::vm_start(kHeapBytes); }
};

// Parses decimal text of any length into an int object. The result isn't always in the shortest
// form: "-1073741824" fits a small int but comes back in the long form, which the long-form test
// below relies on.
ox_obj_t num(const char *decimal) { return ox_parse_num_integer(decimal, strlen(decimal), 10, nullptr); }
ox_obj_t bytes(const char *s, size_t n) { return ox_obj_new_bytes(reinterpret_cast<const byte *>(s), n); }
std::string text(ox_obj_t o) { return oxtest::print_to_string(o, PRINT_REPR); }
// Dispatches through the general operator entry, which raises a TypeError for operands that no
// type handles. Tests that want the int type's own answer call ox_obj_int_binary_op directly and
// get OX_OBJ_NULL instead.
ox_obj_t op(ox_binary_op_t o, ox_obj_t a, ox_obj_t b) { return ox_binary_op(o, a, b); }


// Calls the int constructor directly. The args array holds the positional arguments first, then
// n_kw name and value pairs; note that the constructor takes the keyword count after the
// positional count, as here, but before the array.
ox_obj_t make_int(size_t n_args, const ox_obj_t *args, size_t n_kw = 0) {
    return ox_obj_int_make_new(&ox_type_int, n_args, n_kw, args);
}

// Calls obj.attr(*args, **kw) with kw given as (qstr, value) pairs.
ox_obj_t call_method(ox_obj_t obj, qstr attr, std::initializer_list<ox_obj_t> args,
                     std::initializer_list<std::pair<qstr, ox_obj_t>> kw = {}) {
    // The first two words are filled by ox_load_method with the method and its self, so ten words
    // remain for the arguments. A positional argument takes one and a keyword takes two, and
    // nothing checks the limit: three positional arguments and two keywords use 2 + 3 + 4 = 9
    // words.
    ox_obj_t call[12];
    ox_load_method(obj, attr, call);
    size_t n = 2;
    for (ox_obj_t a : args) {
        call[n++] = a;
    }
    for (auto &k : kw) {
        call[n++] = OX_OBJ_NEW_QSTR(k.first);
        call[n++] = k.second;
    }
    // Both counts leave out the two words from ox_load_method, and the keyword count is in pairs,
    // not words.
    return ox_call_method_n_kw(args.size(), kw.size(), call);
}

// Calls a class method of int as int.attr(*args, **kw): the wrapped
// function receives the class first.
ox_obj_t call_int_classmethod(qstr attr, std::initializer_list<ox_obj_t> args,
                              std::initializer_list<std::pair<qstr, ox_obj_t>> kw = {}) {
    // Reads the type's own table of members instead of loading the attribute, so the lookup yields
    // the raw classmethod wrapper and not something already bound to the class.
    ox_obj_t locals = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(&ox_type_int, locals_dict));
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(locals), OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    EXPECT_NE(elem, nullptr);
    EXPECT_TRUE(ox_obj_is_exact_type(elem->value, &ox_type_classmethod));
    ox_obj_t fun = static_cast<ox_obj_static_class_method_t *>(elem->value)->fun;
    // Holds the class, then the positional arguments, then the keyword pairs: 1 + args + 2 * kw
    // words, which must stay within ten.
    ox_obj_t call[10];
    size_t n = 0;
    call[n++] = OX_OBJ_FROM_PTR(&ox_type_int);
    for (ox_obj_t a : args) {
        call[n++] = a;
    }
    for (auto &k : kw) {
        call[n++] = OX_OBJ_NEW_QSTR(k.first);
        call[n++] = k.second;
    }
    // The class in the first slot counts as a positional argument, hence the added one.
    return ox_call_function_n_kw(fun, args.size() + 1, kw.size(), call);
}

// Copies by length and not up to a terminator, so zero bytes inside the value survive. Expected
// strings with inner zeros must be built with an explicit length for the same reason.
std::string bytes_value(ox_obj_t b) {
    EXPECT_TRUE(ox_obj_is_exact_type(b, &ox_type_bytes));
    size_t len;
    const char *data = ox_obj_str_get_data(b, &len);
    return std::string(data, len);
}

// ---- Canonical form ---------------------------------------------------------------------

TEST_F(Int, ResultsAreSmallExactlyWhenTheyFit) {
    // Small ints run from -1073741824 to 1073741823, that is -2**30 to 2**30 - 1, and the cases
    // sit on both edges. For example 65536 * 16384 is 2**30, one too large, while -65536 * 16384
    // is exactly the lowest small int. Other cases start from long operands whose result shrinks
    // back, such as 4294967296 - 4294967295 = 1.
    struct {
        ox_binary_op_t o;
        ox_obj_t a, b;
        const char *value;
        bool is_small;
    } cases[] = {
        {OX_BINARY_OP_ADD, small(1073741823), small(1), "1073741824", false},
        {OX_BINARY_OP_SUBTRACT, small(-1073741824), small(1), "-1073741825", false},
        {OX_BINARY_OP_SUBTRACT, op(OX_BINARY_OP_LSHIFT, small(1), small(30)), small(1), "1073741823", true},
        {OX_BINARY_OP_MULTIPLY, small(65536), small(16384), "1073741824", false},
        {OX_BINARY_OP_MULTIPLY, small(-65536), small(16384), "-1073741824", true},
        {OX_BINARY_OP_FLOOR_DIVIDE, small(-1073741824), small(-1), "1073741824", false},
        {OX_BINARY_OP_ADD, long_form(small(5)), long_form(small(6)), "11", true},
        {OX_BINARY_OP_SUBTRACT, num("1073741824"), small(1), "1073741823", true},
        {OX_BINARY_OP_FLOOR_DIVIDE, num("100000000000000000000"), num("100000000000000000000"), "1", true},
        {OX_BINARY_OP_INPLACE_ADD, num("4294967296"), num("-4294967295"), "1", true},
        {OX_BINARY_OP_INPLACE_LSHIFT, long_form(small(3)), small(40), "3298534883328", false},
    };
    for (auto &c : cases) {
        ox_obj_t r = op(c.o, c.a, c.b);
        EXPECT_EQ(text(r), c.value);
        // The printed value alone would not show a wrong form, since both forms print alike, so
        // the form is checked on its own.
        EXPECT_EQ(ox_obj_is_small_int(r), c.is_small) << c.value;
    }
}

// The listed exceptions keep the long form for a small value; the value
// and its equality with the small int are unaffected.
TEST_F(Int, LongFormExceptionsStillCompareEqual) {
    // Built from the machine word, because parsing the same number from text yields the long form
    // and the comparison below would then have no small int in it.
    ox_obj_t min_small = small(-1073741824);
    struct {
        ox_obj_t r;
        const char *value;
    } cases[] = {
        {ox_obj_new_int_from_ll(5), "5"},
        {ox_obj_new_int_from_ull(7), "7"},
        {ox_unary_op(OX_UNARY_OP_NEGATIVE, long_form(small(9))), "-9"},
        {ox_unary_op(OX_UNARY_OP_INVERT, long_form(small(9))), "-10"},
        {ox_unary_op(OX_UNARY_OP_ABS, long_form(small(-9))), "9"},
        {ox_obj_int_pow3(small(2), small(3), small(5)), "3"},
        {num("-1073741824"), "-1073741824"},
    };
    for (auto &c : cases) {
        // This pins the long form for these results. Code that consumes them can't tell that a
        // value is large from its form, nor compare such objects by their words.
        EXPECT_FALSE(ox_obj_is_small_int(c.r)) << c.value;
        EXPECT_EQ(text(c.r), c.value);
        ox_obj_t canonical = num(c.value);
        if (std::string(c.value) == "-1073741824") {
            canonical = min_small;
        }
        // Equality is tried both ways round so that the long form is once the left and once the
        // right operand.
        EXPECT_TRUE(ox_obj_equal(c.r, canonical)) << c.value;
        EXPECT_TRUE(ox_obj_equal(canonical, c.r)) << c.value;
        // Equal ints must hash alike whatever their form, or a dict entry stored under one form
        // could not be found with the other.
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, c.r), ox_unary_op(OX_UNARY_OP_HASH, canonical)) << c.value;
    }
    // Divmod with a long operand is a further exception: 7 divided by 2 gives the pair (3, 1), and
    // the quotient stays long although 3 is small.
    ox_obj_t dm = op(OX_BINARY_OP_DIVMOD, long_form(small(7)), small(2));
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(dm, &n, &items);
    // An assertion that ends the test here, so that the items are not indexed when the tuple has
    // another length.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(text(items[0]), "3");
    EXPECT_EQ(text(items[1]), "1");
    EXPECT_FALSE(ox_obj_is_small_int(items[0]));
}

// The small range has one more negative value than positive ones, so negating -2**30 gives 2**30,
// which has to move to the long form.
TEST_F(Int, MinusAndAbsOfTheSmallestSmallInt) {
    ox_obj_t v = small(-1073741824);
    for (ox_unary_op_t u : {OX_UNARY_OP_NEGATIVE, OX_UNARY_OP_ABS}) {
        ox_obj_t r = ox_unary_op(u, v);
        EXPECT_FALSE(ox_obj_is_small_int(r));
        EXPECT_EQ(text(r), "1073741824");
    }
    // The bit length is that of the magnitude: 2**30 needs 31 bits, 2**100 needs 101, and zero
    // needs none. The sign adds nothing.
    EXPECT_EQ(call_method(v, OX_QSTR_bit_length, {}), small(31));
    EXPECT_EQ(call_method(small(0), OX_QSTR_bit_length, {}), small(0));
    EXPECT_EQ(call_method(num("-1267650600228229401496703205376"), OX_QSTR_bit_length, {}), small(101));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, small(0)), small(-1));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, small(5)), small(5));
    ox_obj_t big = num("99999999999999999999");
    // Comparing object words shows that the same object comes back, not an equal copy.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, big), big);  // non-negative: itself
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, big), ox_const_true);
    // A long form may hold zero, so truth has to come from the value and not from being in the
    // long form.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, long_form(small(0))), ox_const_false);
    // Called directly, the int type reports an operator it doesn't support by returning
    // OX_OBJ_NULL without raising.
    EXPECT_EQ(ox_obj_int_unary_op(OX_UNARY_OP_LEN, big), OX_OBJ_NULL);
}

// ---- Operators ----------------------------------------------------------------------------

TEST_F(Int, FloorDivisionAndModuloFollowTheDivisor) {
    // The quotient is rounded down and the remainder takes the sign of the divisor, so a == q * b
    // + r holds in each row. For -7 and 2 that is 2 * -4 + 1; truncation would give -3 and -1
    // instead.
    struct {
        ox_int_t a, b, q, r;
    } cases[] = {
        {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1},
        {0, -3, 0, 0},  {-6, 3, -2, 0},  {6, -3, -2, 0},  {-1, 1073741823, -1, 1073741822},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_small_int_floor_divide(c.a, c.b), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(ox_small_int_modulo(c.a, c.b), c.r) << c.a << " % " << c.b;
        // The long path agrees with the word functions.
        ox_obj_t la = long_form(small(c.a)), lb = long_form(small(c.b));
        // Compared as object words, so the long path must also return its result as a small int,
        // not merely an equal value.
        EXPECT_EQ(op(OX_BINARY_OP_FLOOR_DIVIDE, la, lb), small(c.q));
        EXPECT_EQ(op(OX_BINARY_OP_MODULO, la, lb), small(c.r));
    }
    // The one quotient of two small ints that leaves the small range: -2**30 divided by -1 is
    // 2**30.
    ox_obj_t dm = op(OX_BINARY_OP_DIVMOD, small(-1073741824), small(-1));
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(dm, &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(text(items[0]), "1073741824");
    EXPECT_EQ(text(items[1]), "0");
}

// The word functions take any machine words, also those where adjusting
// the dividend before a truncating division would overflow.
TEST_F(Int, WordFloorDivisionCoversTheWholeWord) {
    // The rows use the extremes of a 32-bit word. For INT32_MAX and -2 the exact quotient is
    // -1073741823.5, which rounds down to -1073741824 and leaves -1. For 5 and INT32_MIN the
    // quotient is -1 and the remainder INT32_MIN + 5, both still within the word.
    struct {
        ox_int_t a, b, q, r;
    } cases[] = {
        {INT32_MAX, -2, -1073741824, -1},
        {INT32_MAX, -1, -INT32_MAX, 0},
        {INT32_MIN, INT32_MAX, -2, INT32_MAX - 1},
        {INT32_MIN, 3, -715827883, 1},
        {5, INT32_MIN, -1, INT32_MIN + 5},
        {-5, INT32_MIN, 0, -5},
        {INT32_MIN, INT32_MIN, 1, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_small_int_floor_divide(c.a, c.b), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(ox_small_int_modulo(c.a, c.b), c.r) << c.a << " % " << c.b;
    }
    // Only the remainder is checked for this pair: the quotient would be 2**31, which no 32-bit
    // word holds. In C++ the plain % operator is undefined here too, so the function must handle a
    // divisor of -1 without it.
    EXPECT_EQ(ox_small_int_modulo(INT32_MIN, -1), 0);
}

TEST_F(Int, ShiftsRoundTowardMinusInfinity) {
    // Half of -5 is -2.5, which rounds down to -3. By the same rule a negative number shifted by
    // any distance ends at -1, as in the next line, and never at 0.
    EXPECT_EQ(op(OX_BINARY_OP_RSHIFT, small(-5), small(1)), small(-3));
    EXPECT_EQ(op(OX_BINARY_OP_RSHIFT, small(-1), small(1000)), small(-1));
    // The value is -(2**100 + 1), so the bits shifted out are not all zero and the result drops
    // from -1 to -2. The positive 2**100 gives exactly 1.
    EXPECT_EQ(op(OX_BINARY_OP_RSHIFT, num("-1267650600228229401496703205377"), small(100)), small(-2));
    EXPECT_EQ(op(OX_BINARY_OP_RSHIFT, num("1267650600228229401496703205376"), small(100)), small(1));
    ox_obj_t r = op(OX_BINARY_OP_LSHIFT, small(1), small(31));
    EXPECT_FALSE(ox_obj_is_small_int(r));
    EXPECT_EQ(text(r), "2147483648");
    r = op(OX_BINARY_OP_LSHIFT, small(1), small(1000));
    EXPECT_EQ(call_method(r, OX_QSTR_bit_length, {}), small(1001));
    EXPECT_RAISES(op(OX_BINARY_OP_RSHIFT, small(1), small(-1)), "ValueError: negative shift count");
    // The sign of the count is checked for small and long counts alike, with a small or a long
    // left operand.
    EXPECT_RAISES(op(OX_BINARY_OP_LSHIFT, num("99999999999"), small(-1)), "ValueError: negative shift count");
    EXPECT_RAISES(op(OX_BINARY_OP_LSHIFT, num("99999999999"), long_form(small(-1))), "ValueError: negative shift count");
    // The count must fit a machine word even for a right shift, so 2**31 raises and does not give
    // 0.
    EXPECT_RAISES(op(OX_BINARY_OP_RSHIFT, num("99999999999"), num("2147483648")),
                  "OverflowError: overflow converting long int to machine word");
}

TEST_F(Int, Powers) {
    ox_obj_t half = op(OX_BINARY_OP_POWER, small(2), small(-1));
    // A negative exponent turns the result into a float, and the type must be certain before the
    // float value is read out.
    ASSERT_TRUE(ox_obj_is_float(half));
    EXPECT_EQ(ox_obj_float_get(half), 0.5f);
    ox_obj_t tiny = op(OX_BINARY_OP_POWER, num("1099511627776"), small(-1));  // 2**40 ** -1
    ASSERT_TRUE(ox_obj_is_float(tiny));
    EXPECT_EQ(ox_obj_float_get(tiny), std::ldexp(1.0f, -40));
    // Zero to the power zero is 1 in both forms. Only a negative exponent makes a zero base an
    // error.
    EXPECT_EQ(op(OX_BINARY_OP_POWER, small(0), small(0)), small(1));
    EXPECT_EQ(op(OX_BINARY_OP_POWER, long_form(small(0)), long_form(small(0))), small(1));
    EXPECT_RAISES(op(OX_BINARY_OP_POWER, long_form(small(0)), small(-2)), "ZeroDivisionError: division by zero");
    EXPECT_EQ(text(op(OX_BINARY_OP_POWER, small(3), small(40))), "12157665459056928801");
    // The magnitude is 2**63, and the odd exponent keeps the minus sign.
    EXPECT_EQ(text(op(OX_BINARY_OP_POWER, small(-2), small(63))), "-9223372036854775808");
}

// A negative exponent on the long path is the float power of the
// converted base: a zero base raises unless the exponent converts to an
// infinity (beyond the float range).
TEST_F(Int, NegativeLongExponentsTakeTheFloatPower) {
    ox_obj_t minus_2_100 = num("-1267650600228229401496703205376");        // finite as a float
    ox_obj_t minus_10_40 = num("-10000000000000000000000000000000000000000");  // -inf as a float
    // The expected values follow the C pow function: 2 to the power -2**100 underflows to 0, 1 to
    // the power minus infinity is 1, and 0 to the power minus infinity is infinity without an
    // error. The odd exponent -3 keeps the sign of the base, giving -1/8.
    struct {
        ox_obj_t base, exponent;
        float expected;
    } cases[] = {
        {small(2), minus_2_100, 0.0f},
        {small(-2), long_form(small(-3)), -0.125f},
        {long_form(small(4)), long_form(small(-1)), 0.25f},
        {small(0), minus_10_40, INFINITY},
        {long_form(small(0)), minus_10_40, INFINITY},
        {small(1), minus_10_40, 1.0f},
    };
    for (auto &c : cases) {
        ox_obj_t r = op(OX_BINARY_OP_POWER, c.base, c.exponent);
        ASSERT_TRUE(ox_obj_is_float(r)) << text(c.base) << " ** " << text(c.exponent);
        EXPECT_EQ(ox_obj_float_get(r), c.expected) << text(c.base) << " ** " << text(c.exponent);
    }
    // The same zero base as in the table, but -2**100 is still finite as a float, so this one
    // raises.
    EXPECT_RAISES(op(OX_BINARY_OP_POWER, small(0), minus_2_100), "ZeroDivisionError: division by zero");
    EXPECT_RAISES(op(OX_BINARY_OP_INPLACE_POWER, long_form(small(0)), long_form(small(-1))),
                  "ZeroDivisionError: division by zero");
}

TEST_F(Int, ThreeArgumentPow) {
    // The result takes the sign of the modulus, as with the % operator: 2**3 = 8 gives -2 for
    // modulus -5, and (-2)**3 = -8 gives 2 for modulus 5. An exponent of zero is still reduced, so
    // 5**0 with modulus -3 is 1 - 3 = -2.
    struct {
        ox_obj_t b, e, m;
        const char *value;
    } cases[] = {
        {small(3), small(-1), small(7), "0"},
        {small(5), small(0), small(-3), "-2"},
        {small(5), small(0), small(3), "1"},
        {small(7), small(5), small(1), "0"},
        {small(2), small(10), small(1000), "24"},
        {small(-2), small(3), small(5), "2"},
        {small(2), small(3), small(-5), "-2"},
        {num("123456789012345678901234567890"), num("98765432109876543210"), num("1000000007"), "397050127"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(text(ox_obj_int_pow3(c.b, c.e, c.m)), c.value);
    }
    // A zero modulus raises a ValueError in both forms, but with a different text for the small
    // and the long zero.
    EXPECT_RAISES(ox_obj_int_pow3(small(2), small(10), small(0)), "ValueError: pow() 3rd argument cannot be 0");
    EXPECT_RAISES(ox_obj_int_pow3(small(2), small(10), long_form(small(0))), "ValueError: divide by zero");
    // Bools are refused here, although the two-operand operators accept them as numbers.
    EXPECT_RAISES(ox_obj_int_pow3(ox_const_true, small(2), small(3)),
                  "TypeError: pow() with 3 arguments requires integers");
    EXPECT_RAISES(ox_obj_int_pow3(small(2), small(2), ox_obj_new_float(3.0f)),
                  "TypeError: pow() with 3 arguments requires integers");
}

TEST_F(Int, DivisionByZero) {
    ox_obj_t lhs[] = {small(7), num("99999999999999999999")};
    // Zero is given in both forms, since a check for the small zero alone would let the long one
    // through to the division.
    ox_obj_t zeros[] = {small(0), long_form(small(0))};
    ox_binary_op_t ops[] = {OX_BINARY_OP_TRUE_DIVIDE, OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO,
                            OX_BINARY_OP_DIVMOD, OX_BINARY_OP_INPLACE_MODULO};
    for (ox_obj_t a : lhs) {
        for (ox_obj_t z : zeros) {
            for (ox_binary_op_t o : ops) {
                EXPECT_RAISES(op(o, a, z), "ZeroDivisionError: division by zero");
            }
        }
    }
}

TEST_F(Int, TrueDivisionAndFloatOperands) {
    ox_obj_t r = op(OX_BINARY_OP_TRUE_DIVIDE, num("1099511627776"), small(2));
    ASSERT_TRUE(ox_obj_is_float(r));
    EXPECT_EQ(ox_obj_float_get(r), std::ldexp(1.0f, 39));
    ox_obj_t f40 = ox_obj_new_float(std::ldexp(1.0f, 40));
    EXPECT_EQ(op(OX_BINARY_OP_EQUAL, num("1099511627776"), f40), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_LESS, num("1099511627775"), ox_obj_new_float(std::ldexp(1.0f, 41))), ox_const_true);
    // Adding 0.5 changes nothing: a 32-bit float at 2**40 has steps of 2**17, so the sum rounds
    // back to 2**40.
    r = op(OX_BINARY_OP_ADD, num("1099511627776"), ox_obj_new_float(0.5f));
    ASSERT_TRUE(ox_obj_is_float(r));
    EXPECT_EQ(ox_obj_float_get(r), std::ldexp(1.0f, 40));
}

// Operands beyond the float range are scaled by a common power of two
// before the division, so their quotient is finite when it fits a float.
TEST_F(Int, TrueDivisionOfOperandsBeyondTheFloatRange) {
    // Both 10**40 and 10**39 exceed the largest float, about 3.4e38. Converted one by one they
    // would give infinity divided by infinity, which is not a number, where 10 is expected.
    ox_obj_t e40 = num("10000000000000000000000000000000000000000");
    ox_obj_t e39 = num("1000000000000000000000000000000000000000");
    ox_obj_t two200 = op(OX_BINARY_OP_LSHIFT, small(1), small(200));
    struct Case {
        ox_obj_t lhs, rhs;
        float result;
    };
    // The cases cover large values on both sides and on one. 2**200 / 2**400 is 2**-200, below the
    // smallest float 2**-149, and becomes 0. 1 / 10**40 is tiny but still representable, so the
    // divisor must not turn into infinity first, as that would give 0.
    const Case cases[] = {
        {e40, e39, 10.0f},
        {op(OX_BINARY_OP_SUBTRACT, small(0), e40), e39, -10.0f},
        {two200, op(OX_BINARY_OP_LSHIFT, small(1), small(199)), 2.0f},
        {op(OX_BINARY_OP_MULTIPLY, small(3), two200), two200, 3.0f},
        {two200, op(OX_BINARY_OP_LSHIFT, small(1), small(400)), 0.0f},  // below the smallest float
        {two200, op(OX_BINARY_OP_LSHIFT, small(1), small(300)), std::ldexp(1.0f, -100)},
        {two200, small(3), INFINITY},                                     // above the largest
        {small(1), e40, 1e-40f},
    };
    for (const Case &c : cases) {
        ox_obj_t r = op(OX_BINARY_OP_TRUE_DIVIDE, c.lhs, c.rhs);
        ASSERT_TRUE(ox_obj_is_float(r));
        // The expected value passes through a float object too, because storing a float in an
        // object changes its lowest bits and a raw constant might not match.
        EXPECT_EQ(ox_obj_float_get(r), ox_obj_float_get(ox_obj_new_float(c.result)));
    }
}

// An int beyond the float range converts to infinity for arithmetic, but
// compares as the finite number it is, with the int on either side.
TEST_F(Int, IntsBeyondTheFloatRangeCompareAsFinite) {
    std::string big = "1" + std::string(400, '0');
    ox_obj_t pos = num(big.c_str()), neg = num(("-" + big).c_str());
    ox_obj_t inf = ox_obj_new_float(INFINITY), ninf = ox_obj_new_float(-INFINITY);
    ox_obj_t fmax = ox_obj_new_float(FLT_MAX);
    // The table is static and outlives a single VM, so it holds selectors for the operands and not
    // the objects themselves.
    static const struct {
        int which_int;  // 0: 10**400, 1: -10**400
        ox_binary_op_t op;
        int which_float;  // 0: inf, 1: -inf, 2: FLT_MAX
        bool int_left, result;
    } cases[] = {
        {0, OX_BINARY_OP_EQUAL, 0, true, false},     {0, OX_BINARY_OP_EQUAL, 0, false, false},
        {0, OX_BINARY_OP_LESS, 0, true, true},       {0, OX_BINARY_OP_MORE, 0, false, true},
        {0, OX_BINARY_OP_MORE, 2, true, true},       {0, OX_BINARY_OP_LESS, 2, false, true},
        {0, OX_BINARY_OP_LESS_EQUAL, 0, true, true}, {0, OX_BINARY_OP_MORE_EQUAL, 0, true, false},
        {1, OX_BINARY_OP_MORE, 1, true, true},       {1, OX_BINARY_OP_LESS, 1, false, true},
        {1, OX_BINARY_OP_EQUAL, 1, true, false},     {1, OX_BINARY_OP_MORE_EQUAL, 1, true, true},
    };
    for (const auto &c : cases) {
        ox_obj_t i = c.which_int == 0 ? pos : neg;
        ox_obj_t f = c.which_float == 0 ? inf : c.which_float == 1 ? ninf : fmax;
        // With the float on the left the comparison arrives from the float type's side, so both
        // directions of dispatch are covered. The expected result is for the order actually used.
        ox_obj_t r = c.int_left ? op(c.op, i, f) : op(c.op, f, i);
        EXPECT_EQ(r, ox_obj_new_bool(c.result)) << c.which_int << " op " << c.op << " " << c.which_float
                                                 << (c.int_left ? " int left" : " float left");
    }
    // Arithmetic still converts: 10**400 - 1.0 is inf, 1.0 / 10**400 is 0.0.
    EXPECT_EQ(ox_obj_float_get(op(OX_BINARY_OP_SUBTRACT, pos, ox_obj_new_float(1.0f))), INFINITY);
    EXPECT_EQ(ox_obj_float_get(op(OX_BINARY_OP_TRUE_DIVIDE, ox_obj_new_float(1.0f), pos)), 0.0f);
    // A small int with a float operand takes the same conversion: 6 / 4.0 is 1.5.
    EXPECT_EQ(ox_obj_float_get(op(OX_BINARY_OP_TRUE_DIVIDE, small(6), ox_obj_new_float(4.0f))), 1.5f);
}

TEST_F(Int, BoolOperandsCountAsNumbers) {
    EXPECT_EQ(op(OX_BINARY_OP_ADD, small(5), ox_const_true), small(6));
    EXPECT_EQ(text(op(OX_BINARY_OP_MULTIPLY, num("99999999999999999999"), ox_const_false)), "0");
    EXPECT_EQ(op(OX_BINARY_OP_LSHIFT, long_form(small(3)), ox_const_true), small(6));
    // OX_OBJ_NULL means that the int type doesn't handle the operand or the operator. The general
    // entry turns that into the TypeError checked below.
    EXPECT_EQ(ox_obj_int_binary_op(OX_BINARY_OP_ADD, num("99999999999999999999"), ox_const_none), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_int_binary_op(OX_BINARY_OP_MAT_MULTIPLY, small(2), small(3)), OX_OBJ_NULL);
    EXPECT_RAISES(op(OX_BINARY_OP_ADD, num("99999999999999999999"), ox_const_none),
                  "TypeError: unsupported types for __add__: 'int', 'NoneType'");
}

// ---- int() --------------------------------------------------------------------------------

TEST_F(Int, ConstructionFromText) {
    // A base of 0 reads the base from the prefix, and a given base accepts its own prefix, as
    // "0o777" does with 8. Letters of either case are digits above 9: "zZ" in base 36 is 35 * 36 +
    // 35 = 1295.
    struct {
        const char *text;
        int base;  // -1: one argument
        const char *value;
    } cases[] = {
        {"0x10", 0, "16"},
        {"000", 0, "0"},
        {" -12 ", -1, "-12"},
        {"1_000", -1, "1000"},
        {"1_000_000_000_000_000_000", -1, "1000000000000000000"},
        {"-1_0000_0000_0000", 10, "-1000000000000"},
        {"_", -1, "0"},
        {"0o777", 8, "511"},
        {"zZ", 36, "1295"},
        {"\t+0B101\n", 0, "5"},
        {"123456789012345678901234567890", -1, "123456789012345678901234567890"},
    };
    for (auto &c : cases) {
        ox_obj_t args[2] = {str(c.text), small(c.base)};
        // A base of -1 in the table only marks the call with one argument; the second array
        // element is then not passed.
        EXPECT_EQ(text(make_int(c.base < 0 ? 1 : 2, args)), c.value) << c.text;
    }
    // The errors name the base that the caller gave, so a failure with base 0 says 0 and not a
    // detected base. A prefix without digits, a sign alone, and a digit after an inner space are
    // all refused.
    struct {
        const char *text;
        int base;
        const char *error;
    } bad[] = {
        {"0x10", -1, "ValueError: invalid syntax for integer with base 10"},
        {"010", 0, "ValueError: invalid syntax for integer with base 0"},
        {"12x", -1, "ValueError: invalid syntax for integer with base 10"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"", -1, "ValueError: invalid syntax for integer with base 10"},
        {"+", -1, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 16, "ValueError: invalid syntax for integer with base 16"},
        {"99999999999999999999 9", -1, "ValueError: invalid syntax for integer with base 10"},
        {"1", 1, "ValueError: base must be 2-36"},
        {"1", 37, "ValueError: base must be 2-36"},
        {"1", -5, "ValueError: base must be 2-36"},
    };
    for (auto &c : bad) {
        ox_obj_t args[2] = {str(c.text), small(c.base)};
        // Tests for exactly -1 and not for any negative number as the loop above does, because the
        // row with -5 must really pass -5 as the base.
        EXPECT_RAISES(make_int(c.base == -1 ? 1 : 2, args), c.error);
    }
}

TEST_F(Int, ConstructionFromOtherObjects) {
    EXPECT_EQ(make_int(0, nullptr), small(0));
    ox_obj_t big = num("99999999999999999999");
    // An int argument comes back as the same object.
    EXPECT_EQ(make_int(1, &big), big);
    ox_obj_t t = ox_const_true;
    EXPECT_EQ(make_int(1, &t), small(1));
    // Bytes are read as text: " 42" is 42 in base 10 and 0x42 = 66 in base 16. The first call
    // passes a count of 1 and so ignores the base in the array.
    ox_obj_t b[2] = {bytes(" 42", 3), small(16)};
    EXPECT_EQ(make_int(1, b), small(42));
    EXPECT_EQ(make_int(2, b), small(66));
    // Conversion drops the fraction toward zero, so -2.9 gives -2, unlike the floor division above
    // which rounds down.
    struct {
        float f;
        const char *value;
    } floats[] = {
        {2.9f, "2"}, {-2.9f, "-2"}, {-0.0f, "0"},
        // A float object keeps 30 bits: 1e20f is stored with its two lowest
        // mantissa bits copied from the two above (bits 0x60ad78ef).
        {1e20f, "100000028392366800896"},
        {-1073741824.0f, "-1073741824"}, {1073741824.0f, "1073741824"},
    };
    for (auto &c : floats) {
        ox_obj_t f = ox_obj_new_float(c.f);
        EXPECT_EQ(text(make_int(1, &f)), c.value);
    }
    // This takes the raw float and not an object, so no bits are lost and the result differs from
    // the row above. The object's value is three float steps of 2**43 higher: 26388279066624 more.
    EXPECT_EQ(text(ox_obj_new_int_from_float(1e20f)), "100000002004087734272");
    EXPECT_EQ(text(ox_obj_new_int_from_float(-3.4e38f)), "-339999995214436424907732413799364296704");
    ox_obj_t f = ox_obj_new_float(-1073741824.0f);
    // The lowest small int converted from a float comes back in the small form.
    EXPECT_TRUE(ox_obj_is_small_int(make_int(1, &f)));
    ox_obj_t nan = ox_obj_new_float(NAN), inf = ox_obj_new_float(-INFINITY), none = ox_const_none;
    EXPECT_RAISES(make_int(1, &nan), "ValueError: can't convert NaN to int");
    // The text is the same for both infinities; here it is minus infinity that is converted.
    EXPECT_RAISES(make_int(1, &inf), "OverflowError: can't convert inf to int");
    EXPECT_RAISES(make_int(1, &none), "TypeError: can't convert NoneType to int");
    ox_obj_t two[2] = {small(5), small(10)};
    EXPECT_RAISES(make_int(2, two), "TypeError: int() can't convert non-string with explicit base");
    ox_obj_t three[3] = {str("1"), small(10), small(0)};
    EXPECT_RAISES(make_int(3, three), "TypeError: function expected at most 2 arguments, got 3");
    // One keyword pair and no positional arguments: even the name "base" is not accepted as a
    // keyword.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_base), small(10)};
    EXPECT_RAISES(make_int(0, kw, 1), "TypeError: function doesn't take keyword arguments");
}

TEST_F(Int, BasePrefixes) {
    // The function returns how many characters the prefix takes and settles the base. "0b1" in
    // base 16 has no prefix, since b is a hex digit there. In base 0, "01" yields base 1, which
    // agrees with the constructor test, where "000" is read as 0 and "010" is refused.
    struct {
        const char *text;
        int base_in, base_out;
        size_t skip;
    } cases[] = {
        {"0x1", 0, 16, 2}, {"0X1", 16, 16, 2}, {"0x1", 10, 10, 0}, {"0o7", 0, 8, 2}, {"0O7", 8, 8, 2},
        {"0b1", 0, 2, 2},  {"0B1", 2, 2, 2},   {"0b1", 16, 16, 0}, {"01", 0, 1, 0},  {"01", 8, 8, 0},
        {"0", 0, 10, 0},   {"1x", 0, 10, 0},   {"", 0, 10, 0},     {"7", 36, 36, 0},
    };
    for (auto &c : cases) {
        // The base is read and then overwritten through the pointer, so each case needs its own
        // copy.
        int base = c.base_in;
        EXPECT_EQ(ox_parse_num_base(c.text, strlen(c.text), &base), c.skip) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text << " " << c.base_in;
    }
}

// ---- Methods -----------------------------------------------------------------------------

TEST_F(Int, ToBytes) {
    ox_obj_t big_o = OX_OBJ_NEW_QSTR(OX_QSTR_big), little = OX_OBJ_NEW_QSTR(OX_QSTR_little);
    ox_obj_t yes = ox_const_true;
    // Negative values are written in two's complement and filled with 0xff up to the length, also
    // beyond four bytes. -(2**40 + 1) in six bytes ends, in little order, with 0xfe: the borrow
    // reaches the top byte.
    struct {
        ox_obj_t value;
        std::initializer_list<ox_obj_t> args;
        bool is_signed;
        std::string expected;
    } cases[] = {
        {small(255), {small(1), big_o}, false, "\xff"},
        {small(-1), {small(4), little}, true, "\xff\xff\xff\xff"},
        {small(-1), {small(6), big_o}, true, std::string(6, '\xff')},
        {small(0), {small(0)}, false, ""},
        {small(5), {}, false, "\x05"},
        {small(258), {small(2), str("middle")}, false, "\x01\x02"},
        {small(258), {small(2), str("little")}, false, std::string("\x02\x01", 2)},
        {num("18446744073709551616"), {small(9), little}, false, std::string(8, '\0') + "\x01"},
        {num("-1099511627776"), {small(6), big_o}, true, std::string("\xff\x00\x00\x00\x00\x00", 6)},
        {num("-1099511627777"), {small(6), little}, true, std::string("\xff\xff\xff\xff\xff\xfe", 6)},
    };
    for (auto &c : cases) {
        ox_obj_t r = c.is_signed ? call_method(c.value, OX_QSTR_to_bytes, c.args, {{OX_QSTR_signed, yes}})
                                 : call_method(c.value, OX_QSTR_to_bytes, c.args);
        EXPECT_EQ(bytes_value(r), c.expected) << text(c.value);
    }
    EXPECT_RAISES(call_method(small(256), OX_QSTR_to_bytes, {small(1)}),
                  "OverflowError: value would overflow a 1 byte buffer");
    EXPECT_RAISES(call_method(small(-1), OX_QSTR_to_bytes, {small(2)}),
                  "OverflowError: can't convert negative int to unsigned");
    // 2**39 needs the top bit of five bytes, which is the sign bit when signed, so the largest
    // value that fits is 2**39 - 1.
    EXPECT_RAISES(call_method(num("549755813888"), OX_QSTR_to_bytes, {small(5), big_o}, {{OX_QSTR_signed, yes}}),
                  "OverflowError: value would overflow a 5 byte buffer");
    // Signed, -2**39 would just fit five bytes. Without the keyword a negative value is refused
    // whatever the length.
    EXPECT_RAISES(call_method(num("-549755813888"), OX_QSTR_to_bytes, {small(5), big_o}),
                  "OverflowError: can't convert negative int to unsigned");
    // No bytes hold a non-zero value, in either form.
    for (ox_obj_t minus_one : {small(-1), ox_obj_new_int_from_ll(-1)}) {
        EXPECT_RAISES(call_method(minus_one, OX_QSTR_to_bytes, {small(0), big_o}, {{OX_QSTR_signed, yes}}),
                      "OverflowError: value would overflow a 0 byte buffer");
    }
    // The long form of 1 is checked against a length of zero on its own, and the long zero next to
    // it does fit and gives empty bytes.
    EXPECT_RAISES(call_method(ox_obj_new_int_from_ll(1), OX_QSTR_to_bytes, {small(0)}),
                  "OverflowError: value would overflow a 0 byte buffer");
    EXPECT_EQ(bytes_value(call_method(ox_obj_new_int_from_ll(0), OX_QSTR_to_bytes, {small(0)})), "");
    // The exception is caught by hand so that its type and its empty text can be checked apart.
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(small(1), OX_QSTR_to_bytes, {small(-1)}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_ValueError)));
    EXPECT_EQ(oxtest::print_to_string(exc, PRINT_STR), "");  // no message
}

TEST_F(Int, FromBytes) {
    ox_obj_t little = OX_OBJ_NEW_QSTR(OX_QSTR_little);
    EXPECT_EQ(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01\x00", 2), little}), small(1));
    // Big order is the default: the bytes 01 00 are 256, but 1 in little order.
    EXPECT_EQ(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01\x00", 2)}), small(256));
    EXPECT_EQ(text(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01\x00\x00\x00\x00", 5), str("big")})),
              "4294967296");
    EXPECT_EQ(call_int_classmethod(OX_QSTR_from_bytes, {bytes("", 0)}), small(0));
    // An unknown order raises here, whereas to_bytes writes the same word "middle" in big order.
    EXPECT_RAISES(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01", 1), str("middle")}),
                  "ValueError: Invalid byteorder");
    // Only a true value of the keyword raises; passing signed as false is accepted, as the case
    // after it shows.
    EXPECT_RAISES(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01", 1), little}, {{OX_QSTR_signed, ox_const_true}}),
                  "NotImplementedError: signed=True");
    EXPECT_EQ(call_int_classmethod(OX_QSTR_from_bytes, {bytes("\x01", 1)}, {{OX_QSTR_signed, ox_const_false}}), small(1));
    EXPECT_RAISES(call_int_classmethod(OX_QSTR_from_bytes, {small(5)}), "TypeError: object with buffer protocol required");
}

// ---- Text, printing, hashing, words ------------------------------------------------------------

TEST_F(Int, FormattedTextWithPrefixAndGroups) {
    // The separator also sets the group size: three digits for a comma and four for an underscore.
    // base_char picks the case of the letter digits, and a separator of 0 means no groups. The
    // sign comes before the prefix, as in "-0xff".
    struct {
        ox_obj_t v;
        int base;
        const char *prefix;
        char base_char, comma;
        const char *expected;
    } cases[] = {
        {small(-255), 16, "0x", 'a', 0, "-0xff"},
        {small(0xabcdef), 16, "", 'a', '_', "ab_cdef"},
        {small(1234567), 10, "", 'a', ',', "1,234,567"},
        {small(0), 16, "0x", 'a', 0, "0x0"},
        {num("-81985529216486895"), 16, "0X", 'A', '_', "-0X123_4567_89AB_CDEF"},
        {num("1000000000000"), 10, "", 'a', ',', "1,000,000,000,000"},
    };
    for (auto &c : cases) {
        char buf[64];
        char *p = buf;
        size_t size = sizeof(buf), len;
        // p and size go in as the caller's buffer and may come back changed. The text itself is
        // given by the returned pointer and len, which is why the string is built from those.
        char *s = ox_obj_int_formatted(&p, &size, &len, c.v, c.base, c.prefix, c.base_char, c.comma);
        EXPECT_EQ(p, buf);  // a large enough buffer is used as it is
        EXPECT_EQ(std::string(s, len), c.expected);
    }
    // A short buffer is replaced by a heap one of the size needed.
    char tiny[4];
    char *p = tiny;
    size_t size = sizeof(tiny), len;
    char *s = ox_obj_int_formatted(&p, &size, &len, num("-123456789012"), 10, "", 'a', 0);
    EXPECT_NE(p, tiny);
    // The number has 37 bits, but the size is that for 48. The reported size is the estimate used
    // for the block, not the length of the text.
    EXPECT_EQ(size, ox_int_format_size(48, 10, "", 0));
    EXPECT_EQ(std::string(s, len), "-123456789012");
    EXPECT_EQ(ox_int_format_size(32, 10, "", 0), 13u);
    EXPECT_EQ(ox_int_format_size(32, 16, "0x", '_'), 15u);
    EXPECT_EQ(ox_int_format_size(64, 2, "", 0), 67u);
    EXPECT_EQ(ox_int_format_size(48, 8, "0o", 0), 21u);
}

// The buffer size is the digit count from floor(log2(base)), the groups,
// the prefix and 3 more bytes; bases above 16 are refused.
TEST_F(Int, FormatSizeFollowsTheDigitTable) {
    // The group count uses one digit more than bits divided by the log. For 160 bits in base 10
    // the log is 3, so 160 / 3 = 53 and one more makes 54 digits, 54 / 3 = 18 commas and 2 further
    // bytes: 74. With 53 digits there would be only 17 commas. Base 7 rounds its log down to 2,
    // which can only make the buffer larger.
    struct {
        size_t bits;
        int base;
        const char *prefix;
        char comma;
        size_t size;
    } cases[] = {
        {32, 2, "", 0, 35},     {32, 3, "", 0, 35},       {32, 4, "0q", 0, 21},   {32, 7, "", '_', 23},
        {32, 8, "0o", '_', 17}, {160, 10, "", ',', 74},  {48, 15, "", 0, 19},    {64, 16, "0x", '_', 25},
        {0, 10, "", ',', 3},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_int_format_size(c.bits, c.base, c.prefix, c.comma), c.size) << c.bits << " bits, base " << c.base;
    }
}

using IntDeathTest = Int;

TEST_F(IntDeathTest, FormattingRefusesBasesAbove16) {
    // Each refusal ends the process, so the statement runs in a child process, whose exit code
    // carries the safe mode reason and whose error output must contain the given words.
    const auto reset = ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT);
    EXPECT_EXIT(ox_int_format_size(32, 17, "", 0), reset, "safe mode");
    // The range has a lower end as well: base 1 is refused like 17.
    EXPECT_EXIT(ox_int_format_size(32, 1, "", 0), reset, "safe mode");
    // Shows that the formatter refuses the base too, even though its buffer of 64 bytes would
    // easily hold the single digit.
    auto format_base_36 = [] {
        char buf[64];
        char *p = buf;
        size_t size = sizeof(buf);
        size_t len;
        ox_obj_int_formatted(&p, &size, &len, small(35), 36, "", 'a', 0);
    };
    EXPECT_EXIT(format_base_36(), reset, "safe mode");
}

TEST_F(Int, Printing) {
    ox_obj_t big = num("-1267650600228229401496703205376");
    EXPECT_EQ(oxtest::print_to_string(big, PRINT_STR), "-1267650600228229401496703205376");
    EXPECT_EQ(oxtest::print_to_string(big, PRINT_JSON), "-1267650600228229401496703205376");
    EXPECT_EQ(oxtest::print_to_string(small(-1073741824), PRINT_REPR), "-1073741824");
    EXPECT_EQ(oxtest::print_to_string(long_form(small(42)), PRINT_STR), "42");
    // The largest 64-bit unsigned value must not be taken for -1.
    EXPECT_EQ(oxtest::print_to_string(ox_obj_new_int_from_ull(18446744073709551615ull)), "18446744073709551615");
}

TEST_F(Int, HashesKeepTheLow31BitsOfTheFold) {
    // The result is cut to the 31 bits of a small int, whose top bit is the sign. 2**30 + 5 has
    // that bit set and becomes 2**30 + 5 - 2**31 = -1073741819, while the bit of 2**31 falls away
    // completely.
    struct {
        const char *value;
        ox_int_t hash;
    } cases[] = {
        {"1099511627776", 0},                  // 2**40: low 32 bits are zero
        {"-1099511627779", -3},                // the magnitude's low bits, negated
        {"2147483653", 5},                     // 2**31 + 5 wraps to 5
        {"1073741829", -1073741819},           // 2**30 + 5 wraps negative
        {"5", 5},
    };
    for (auto &c : cases) {
        // Forcing the long form sends even the value 5 through the fold and not through the small
        // int's own hash.
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, long_form(num(c.value))), small(c.hash)) << c.value;
    }
}

TEST_F(Int, MachineWordAccess) {
    // The checked range is symmetric, so -2**31 is refused although a 32-bit word could hold it.
    // Truncation keeps the low 32 bits of the magnitude and then applies the sign: -(2**32 + 7)
    // gives -7. In rows that don't fit, the checked column is unused.
    struct {
        const char *value;
        bool fits;
        ox_int_t checked, truncated;
        int sign;
    } cases[] = {
        {"2147483647", true, INT32_MAX, INT32_MAX, 1},
        {"-2147483647", true, -INT32_MAX, -INT32_MAX, -1},
        {"2147483648", false, 0, INT32_MIN, 1},
        {"-2147483648", false, 0, INT32_MIN, -1},
        {"4294967303", false, 0, 7, 1},
        {"-4294967303", false, 0, -7, -1},
        {"0", true, 0, 0, 0},
    };
    for (auto &c : cases) {
        ox_obj_t v = long_form(num(c.value));
        EXPECT_EQ(ox_obj_int_get_truncated(v), c.truncated) << c.value;
        EXPECT_EQ(ox_obj_int_sign(v), c.sign) << c.value;
        if (c.fits) {
            EXPECT_EQ(ox_obj_int_get_checked(v), c.checked);
        } else {
            EXPECT_RAISES(ox_obj_int_get_checked(v), "OverflowError: overflow converting long int to machine word");
        }
    }
    EXPECT_EQ(ox_obj_int_sign(small(-3)), -1);
    EXPECT_EQ(ox_obj_new_int_from_uint(1073741823), small(1073741823));
    // All 32 bits set must stay a positive number and not turn into -1.
    EXPECT_EQ(text(ox_obj_new_int_from_uint(4294967295u)), "4294967295");
    // 2**30 is the first unsigned value past the small range, one above the value two lines up.
    EXPECT_FALSE(ox_obj_is_small_int(ox_obj_new_int_from_uint(1073741824)));
    EXPECT_EQ(text(ox_obj_new_int(INT32_MIN)), "-2147483648");
    // The magnitude 2**63 has no positive counterpart in a signed 64-bit word, so the conversion
    // can't simply negate the argument in that type.
    EXPECT_EQ(text(ox_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
}

}  // namespace
