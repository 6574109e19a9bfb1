// The float type: float(), printing, the unary operations (hash above all),
// the binary operations and floor division against their rules, and
// arithmetic of single-precision operands against CPython.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

struct FloatParseCase {
    const char *text;
    uint32_t bits;
    bool exact;
};
// Operands and result are stored as IEEE bit patterns instead of decimals, so signed zeros, NaN
// and the last mantissa bit reach the test exactly.
struct FloatArithCase {
    char op;  // + - * / %, f for //, < and = for the comparisons
    // For the arithmetic ops result holds the bits of a float. For < and = it is a plain truth
    // value, where zero means False.
    uint32_t a, b, result;
};

struct FloatReprCase {
    uint32_t bits;
    const char *text;
};

#include "genhdr/float_cases.inc"

// Packs a float into an object. This can change the two lowest mantissa bits, so expected values
// are passed through it too before they are compared.
ox_obj_t flt(float f) { return ox_obj_new_float(f); }
// Reads a float back out. val(flt(x)) therefore gives x as the object stores it, which several
// tests use to get the operand the VM really sees. The type check is an EXPECT because a gtest
// ASSERT can't be used in a function that returns a value.
float val(ox_obj_t o) {
    EXPECT_TRUE(ox_obj_is_float(o));
    return ox_obj_float_get(o);
}
// Calls the float type as Python code would. The args array holds the n_args positional values
// first, then n_kw pairs of name and value, so one keyword takes two entries but counts as 1.
ox_obj_t call_float(size_t n_args, const ox_obj_t *args, size_t n_kw = 0) {
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_float), n_args, n_kw, args);
}
ox_obj_t str(const char *s) { return ox_obj_new_str(s, strlen(s)); }
// The hash comes back as an int object, not a C number, so callers compare it with
// OX_OBJ_NEW_SMALL_INT values or with another hash object.
ox_obj_t hash_of(ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_HASH, o); }
// The value and the sign of a float result, exactly.
void expect_float(ox_obj_t o, float expected) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
    ASSERT_TRUE(ox_obj_is_float(o));
    // Compares the object words, not the float values. That way NaN matches NaN, and -0.0 does not
    // match 0.0, both of which a C float comparison would get wrong here.
    EXPECT_EQ(o, flt(expected)) << ox_obj_float_get(o) << " vs " << expected;
    EXPECT_EQ(std::signbit(ox_obj_float_get(o)), std::signbit(expected));
}

}  // namespace

TEST_F(VmTest, FloatReprIsShortestWithDecimalPoint) {
    // The cases sit on both sides of the switch to exponent form: 1e15 is still written out in
    // full while 1e16 becomes "1e+16". Whole numbers keep a ".0", so the text reads back as a
    // float and not as an int.
    struct {
        float value;
        const char *text;
    } cases[] = {
        {1.0f, "1.0"},      {0.1f, "0.1"},    {1e16f, "1e+16"},    {-0.0f, "-0.0"},     {2.5f, "2.5"},
        {1e10f, "10000000000.0"}, {-3.0f, "-3.0"}, {0.5f, "0.5"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
        {NAN, "nan"},       {100.0f, "100.0"}, {1e-5f, "1e-05"}, {1e15f, "1000000000000000.0"},
        // 123456789 is stored as 123456768 (the float 123456792 less its
        // two lowest bits), which reads back from 8 digits.
        {123456789.0f, "123456770.0"},
    };
    for (auto &c : cases) {
        ox_obj_t f = flt(c.value);
        EXPECT_EQ(oxtest::print_to_string(f, PRINT_REPR), c.text) << c.text;
        EXPECT_EQ(oxtest::print_to_string(f, PRINT_STR), c.text) << c.text;
    }
    EXPECT_EQ(oxtest::print_to_string(flt(1.5f), PRINT_JSON), "1.5");
}

// A decimal of at most 6 digits is the shortest text of its float, so the
// repr is CPython's repr of the same decimal.
TEST_F(VmTest, ShortReprAgreesWithCPython) {
    for (const FloatReprCase &c : kFloatReprCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(oxtest::print_to_string(flt(std::bit_cast<float>(c.bits)), PRINT_REPR), c.text);
    }
}

TEST(FloatType, FlagsAndSlots) {
    // Masking with the flag and comparing with the same flag checks that one bit and leaves the
    // type free to carry others. No VM is needed to read the static type, hence TEST and not
    // TEST_F.
    EXPECT_EQ(ox_type_float.flags & OX_TYPE_FLAG_EQ_NOT_REFLEXIVE, OX_TYPE_FLAG_EQ_NOT_REFLEXIVE);
    EXPECT_EQ(ox_type_float.flags & OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE);
    EXPECT_EQ(ox_type_float.flags & OX_TYPE_FLAG_PRINT_JSON, OX_TYPE_FLAG_PRINT_JSON);
    EXPECT_NE(OX_OBJ_TYPE_GET_SLOT_OR_NULL(&ox_type_float, make_new), nullptr);
}

TEST_F(VmTest, FloatConstructor) {
    expect_float(call_float(0, nullptr), 0.0f);
    // Covers surrounding spaces, a sign, a digit separator and an exponent in one text: -1000.5
    // times 0.1 is -100.05.
    ox_obj_t a = str("  -1_000.5e-1  ");
    expect_float(call_float(1, &a), -100.05f);
    a = ox_obj_new_bytes(reinterpret_cast<const byte *>("2.5"), 3);
    expect_float(call_float(1, &a), 2.5f);
    a = str("inf");
    expect_float(call_float(1, &a), INFINITY);
    a = str("-Infinity");
    expect_float(call_float(1, &a), -INFINITY);
    a = str("nan");
    EXPECT_TRUE(std::isnan(val(call_float(1, &a))));
    a = OX_OBJ_NEW_SMALL_INT(3);
    expect_float(call_float(1, &a), 3.0f);
    a = ox_const_true;
    expect_float(call_float(1, &a), 1.0f);
    // 2^40 does not fit a 32-bit word but is a power of two, so the conversion to float must be
    // exact: 1099511627776.0.
    a = ox_obj_new_int_from_ll(1LL << 40);
    expect_float(call_float(1, &a), 1099511627776.0f);
    // A float is returned as it is.
    a = flt(-2.25f);
    // Compares the objects themselves: the argument must come back with the same word, not merely
    // as an equal number.
    EXPECT_EQ(call_float(1, &a), a);

    // Each text fails in its own way: an exponent without digits, a word that runs past "inf", an
    // imaginary suffix, no text at all, and leftovers after a valid number and a space.
    const char *bad_text[] = {"1e", "infin", "1j", "", "1.5 x"};
    for (const char *t : bad_text) {
        a = str(t);
        EXPECT_RAISES(call_float(1, &a), "ValueError: invalid syntax for number");
    }
    a = ox_obj_new_list(0, nullptr);
    EXPECT_RAISES(call_float(1, &a), "TypeError: can't convert list to float");
    a = ox_const_none;
    EXPECT_RAISES(call_float(1, &a), "TypeError: can't convert NoneType to float");
    ox_obj_t two[2] = {flt(1.0f), flt(2.0f)};
    EXPECT_RAISES(call_float(2, two), "TypeError: function expected at most 1 arguments, got 2");
    // One keyword pair and no positional argument: the name comes first, its value second.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_int), flt(1.0f)};
    EXPECT_RAISES(call_float(0, kw, 1), "TypeError: function doesn't take keyword arguments");
}

TEST_F(VmTest, UnaryOperations) {
    expect_float(ox_unary_op(OX_UNARY_OP_NEGATIVE, flt(1.5f)), -1.5f);
    // The sign bit has to flip even for zero. Computing 0 - x would give +0.0 here, and
    // expect_float tells the two apart.
    expect_float(ox_unary_op(OX_UNARY_OP_NEGATIVE, flt(0.0f)), -0.0f);
    expect_float(ox_unary_op(OX_UNARY_OP_POSITIVE, flt(-0.0f)), -0.0f);
    expect_float(ox_unary_op(OX_UNARY_OP_ABS, flt(-2.5f)), 2.5f);
    // The sign bit must be cleared. A test such as x < 0 would miss this case, because -0.0 is not
    // less than zero.
    expect_float(ox_unary_op(OX_UNARY_OP_ABS, flt(-0.0f)), 0.0f);
    expect_float(ox_unary_op(OX_UNARY_OP_ABS, flt(-INFINITY)), INFINITY);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, flt(0.0f)), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, flt(-0.0f)), ox_const_false);
    // 1e-44 is a denormal with the bit pattern 7, binary 0111. Packing replaces the two lowest
    // bits with the 01 above them, which leaves 0101, so the stored value is still nonzero and
    // true.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, flt(1e-44f)), ox_const_true);
    // NaN is unequal to zero, so it counts as true.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, flt(NAN)), ox_const_true);
    EXPECT_FALSE(ox_obj_is_true(flt(0.0f)));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_INVERT, flt(1.0f)), "TypeError: unsupported type for __invert__: 'float'");
}

// The hash truncates toward zero, so integral floats hash like the equal
// ints, also beyond the machine word where the long integer keeps the low
// bits of its value.
TEST_F(VmTest, HashMatchesEqualIntegers) {
    EXPECT_EQ(hash_of(flt(3.0f)), hash_of(OX_OBJ_NEW_SMALL_INT(3)));
    EXPECT_EQ(hash_of(flt(2.5f)), OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(hash_of(flt(-2.5f)), OX_OBJ_NEW_SMALL_INT(-2));
    EXPECT_EQ(hash_of(flt(0.75f)), OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(hash_of(flt(-0.0f)), OX_OBJ_NEW_SMALL_INT(0));
    // NaN and the infinities have no integer to truncate to, so their hashes are fixed values: 0
    // for NaN and the ends of the 32-bit range for the infinities.
    EXPECT_EQ(hash_of(flt(NAN)), OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(hash_of(flt(INFINITY)), OX_OBJ_NEW_SMALL_INT(INT32_MAX));
    EXPECT_EQ(hash_of(flt(-INFINITY)), OX_OBJ_NEW_SMALL_INT(INT32_MIN));
    // Values around the powers of two where the integer form can change: 2^30, 2^31, 2^32 and
    // beyond. The last one lies just inside the signed 64-bit range, which keeps the cast to long
    // long below defined.
    const float integral[] = {
        1.0f, -1.0f, 1073741823.0f, 1073741824.0f, -1073741824.0f, -1073741888.0f, 2147483520.0f,
        2147483648.0f, -2147483648.0f, 4294967296.0f, 1099511627776.0f, -1099511627776.0f,
        3.0f * 4294967296.0f, 12345678.0f * 1024.0f, 1e18f, -9.2233715e18f,
    };
    for (float given : integral) {
        // Some literals are not exact floats: 1073741823.0f is already rounded to 1073741824. The
        // int must be built from the stored value, or the two sides would be different numbers.
        float f = val(flt(given));  // the value as stored
        SCOPED_TRACE(f);
        ox_obj_t i = ox_obj_new_int_from_ll(static_cast<long long>(f));
        // Equal hashes are required only of equal objects, so equality is established first and a
        // failure ends the test.
        ASSERT_TRUE(ox_obj_equal(flt(f), i));
        EXPECT_EQ(hash_of(flt(f)), hash_of(i));
    }
    // hash(2**40) is 0; so is hash(2.0**40); and far beyond 64 bits too.
    EXPECT_EQ(hash_of(flt(1099511627776.0f)), OX_OBJ_NEW_SMALL_INT(0));
    // 1e30 lies between 2^99 and 2^100, so its last mantissa bit weighs 2^76. The low 64 bits are
    // zero even if the int, built from the unpacked float, differs from the stored one.
    ox_obj_t big = ox_obj_new_int_from_float(1e30f);
    EXPECT_EQ(hash_of(flt(1e30f)), hash_of(big));
}

TEST_F(VmTest, ArithmeticAgreesWithCPython) {
    for (const FloatArithCase &c : kFloatArithCases) {
        float a = std::bit_cast<float>(c.a);
        float b = std::bit_cast<float>(c.b);
        SCOPED_TRACE(std::to_string(a) + " " + c.op + " " + std::to_string(b));
        ox_binary_op_t op;
        switch (c.op) {
            case '+': op = OX_BINARY_OP_ADD; break;
            case '-': op = OX_BINARY_OP_SUBTRACT; break;
            case '*': op = OX_BINARY_OP_MULTIPLY; break;
            case '/': op = OX_BINARY_OP_TRUE_DIVIDE; break;
            case '%': op = OX_BINARY_OP_MODULO; break;
            case 'f': op = OX_BINARY_OP_FLOOR_DIVIDE; break;
            case '<': op = OX_BINARY_OP_LESS; break;
            // Takes '=' and any other letter, so a new operation in the table needs its own case
            // above.
            default: op = OX_BINARY_OP_EQUAL; break;
        }
        ox_obj_t r = ox_binary_op(op, flt(a), flt(b));
        if (c.op == '<' || c.op == '=') {
            // Comparisons return bool objects, which expect_float would reject as not being
            // floats.
            EXPECT_EQ(r, ox_obj_new_bool(c.result != 0));
        } else {
            expect_float(r, std::bit_cast<float>(c.result));
        }
    }
}

TEST_F(VmTest, FloorDivisionModuloAndDivmod) {
    const struct {
        // The quotient is rounded toward minus infinity and the remainder takes the sign of the
        // divisor: -7.5 // 2 is -4, leaving -7.5 + 8 = 0.5. A zero remainder follows the divisor's
        // sign too, so 6 % -3 is -0.0. For 1.0 and 0.1 the stored divisor is about 0.100000016,
        // and 1 less nine times that is 0.09999985.
        float x, y, floordiv, mod;
    } cases[] = {
        {7.5f, 2.0f, 3.0f, 1.5f},      {-7.5f, 2.0f, -4.0f, 0.5f},  {7.5f, -2.0f, -4.0f, -0.5f},
        {-7.5f, -2.0f, 3.0f, -1.5f},   {6.0f, 3.0f, 2.0f, 0.0f},    {-6.0f, 3.0f, -2.0f, 0.0f},
        {6.0f, -3.0f, -2.0f, -0.0f},   {0.0f, -2.0f, -0.0f, -0.0f}, {-0.0f, 1.0f, -0.0f, 0.0f},
        {0.5f, 2.0f, 0.0f, 0.5f},      {-0.5f, 2.0f, -1.0f, 1.5f},  {1.0f, 0.1f, 9.0f, 0.09999985f},
        {5.0f, INFINITY, 0.0f, 5.0f},  {-5.0f, INFINITY, -1.0f, INFINITY},
        {1e30f, 3.0f, 3.3333334e29f, 0.0f},
        // NaN in, or an infinite dividend: NaN out of both (CPython).
        {INFINITY, 2.0f, NAN, NAN},    {-INFINITY, -2.0f, NAN, NAN}, {NAN, 2.0f, NAN, NAN},
        {2.0f, NAN, NAN, NAN},         {INFINITY, INFINITY, NAN, NAN},
    };
    // Each pair goes through four routes that must agree: the two single operators, divmod as an
    // operator, and the C function under them that works on plain floats.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " // " + std::to_string(c.y));
        expect_float(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, flt(c.x), flt(c.y)), c.floordiv);
        expect_float(ox_binary_op(OX_BINARY_OP_MODULO, flt(c.x), flt(c.y)), c.mod);
        ox_obj_t t = ox_binary_op(OX_BINARY_OP_DIVMOD, flt(c.x), flt(c.y));
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(t, &len, &items);
        ASSERT_EQ(len, 2u);
        expect_float(items[0], c.floordiv);
        expect_float(items[1], c.mod);
        float x = val(flt(c.x)), y = val(flt(c.y));  // the operands as stored
        // Works in place: x enters as the dividend and leaves as the quotient, y enters as the
        // divisor and leaves as the remainder. With an unpacked 0.1f the remainder would differ
        // from what the operators give.
        ox_obj_float_divmod(&x, &y);
        // The outputs are raw floats, so they are packed before the comparison. This also lets the
        // NaN rows compare equal.
        EXPECT_EQ(flt(x), flt(c.floordiv));
        EXPECT_EQ(flt(y), flt(c.mod));
    }
    // An int operand on either side.
    expect_float(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, OX_OBJ_NEW_SMALL_INT(7), flt(2.0f)), 3.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_MODULO, flt(-7.5f), OX_OBJ_NEW_SMALL_INT(2)), 0.5f);
}

TEST_F(VmTest, DivisionByZeroRaises) {
    const ox_binary_op_t ops[] = {OX_BINARY_OP_TRUE_DIVIDE, OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO,
                                  OX_BINARY_OP_DIVMOD, OX_BINARY_OP_INPLACE_TRUE_DIVIDE};
    // Both signs of zero, the int 0 and False must all count as a zero divisor once converted.
    const ox_obj_t zeros[] = {flt(0.0f), flt(-0.0f), OX_OBJ_NEW_SMALL_INT(0), ox_const_false};
    for (ox_binary_op_t op : ops) {
        for (ox_obj_t z : zeros) {
            SCOPED_TRACE(static_cast<int>(op));
            EXPECT_RAISES(ox_binary_op(op, flt(1.0f), z), "ZeroDivisionError: division by zero");
        }
    }
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, OX_OBJ_NEW_SMALL_INT(1), flt(0.0f)),
                  "ZeroDivisionError: division by zero");
    // The zero divisor takes precedence over the rule that an infinite dividend gives NaN.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, flt(INFINITY), flt(0.0f)),
                  "ZeroDivisionError: division by zero");
}

TEST_F(VmTest, Power) {
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(2.0f), flt(10.0f)), 1024.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(0.0f), OX_OBJ_NEW_SMALL_INT(0)), 1.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(0.0f), flt(2.0f)), 0.0f);
    // An odd integral exponent keeps the sign of a zero base; the even exponent above gives a
    // plain 0.0.
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-0.0f), flt(3.0f)), -0.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-2.0f), flt(3.0f)), -8.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-2.0f), flt(-2.0f)), 0.25f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(4.0f), flt(0.5f)), 2.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(2), flt(0.5f)), std::sqrt(2.0f));
    // A zero base with a negative exponent raises, unless it is infinite.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, flt(0.0f), OX_OBJ_NEW_SMALL_INT(-1)),
                  "ZeroDivisionError: division by zero");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, flt(-0.0f), flt(-0.5f)), "ZeroDivisionError: division by zero");
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(0.0f), flt(-INFINITY)), INFINITY);
    // A negative base with an infinite or integral exponent stays real.
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-0.5f), flt(INFINITY)), 0.0f);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-2.0f), flt(-INFINITY)), 0.0f);
    EXPECT_TRUE(std::isnan(val(ox_binary_op(OX_BINARY_OP_POWER, flt(-2.0f), flt(NAN)))));
    // An infinite negative base has the real limits (CPython's), not the
    // NaN that its complex logarithm would give.
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-INFINITY), flt(0.5f)), INFINITY);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-INFINITY), flt(1.5f)), INFINITY);
    expect_float(ox_binary_op(OX_BINARY_OP_POWER, flt(-INFINITY), flt(-0.5f)), 0.0f);
    // A negative base with a finite non-integral exponent: a complex power.
    ox_obj_t third = ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(3));
    // The magnitude is the cube root of 8, which is 2, and the angle is a third of pi. That gives
    // 2 cos 60° = 1 and 2 sin 60° = √3, the principal root and not the real root -2. The checks
    // allow a tolerance because the exponent 1/3 is itself rounded.
    ox_obj_t c = ox_binary_op(OX_BINARY_OP_POWER, flt(-8.0f), third);
    ASSERT_TRUE(ox_obj_is_exact_type(c, &ox_type_complex));
    float re, im;
    ox_obj_complex_get(c, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, std::sqrt(3.0f), 1e-5f);
    // The reflected form, with the float as the exponent of an int base.
    c = ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(-4), flt(0.5f));
    ASSERT_TRUE(ox_obj_is_exact_type(c, &ox_type_complex));
    ox_obj_complex_get(c, &re, &im);
    EXPECT_NEAR(re, 0.0f, 1e-6f);
    EXPECT_NEAR(im, 2.0f, 1e-6f);
}

TEST_F(VmTest, ComparisonsAndEquality) {
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, flt(1.0f), OX_OBJ_NEW_SMALL_INT(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, flt(2.0f), OX_OBJ_NEW_SMALL_INT(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS_EQUAL, flt(NAN), flt(NAN)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, flt(NAN), flt(0.0f)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, flt(-INFINITY), flt(-3.4e38f)), ox_const_true);
    // One object stands on both sides, so equality that took a shortcut for identical objects
    // would wrongly say True.
    ox_obj_t nan = flt(NAN);
    EXPECT_FALSE(ox_obj_equal(nan, nan));
    EXPECT_TRUE(ox_obj_equal(flt(-0.0f), flt(0.0f)));
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), flt(1.0f)));
    EXPECT_TRUE(ox_obj_equal(ox_const_true, flt(1.0f)));
    // Equality with an unrelated type is simply False, while addition and ordering with one raise
    // a TypeError, as checked next.
    EXPECT_FALSE(ox_obj_equal(flt(1.0f), OX_OBJ_NEW_QSTR(OX_QSTR_int)));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, flt(1.0f), OX_OBJ_NEW_QSTR(OX_QSTR_int)),
                  "TypeError: unsupported types for __add__: 'float', 'str'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, flt(1.0f), ox_const_none),
                  "TypeError: unsupported types for __lt__: 'float', 'NoneType'");
    // A long integer beyond the float range is finite: above every finite
    // float, below infinity (as converted it was infinity itself).
    ox_obj_t big = ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(10), OX_OBJ_NEW_SMALL_INT(40));
    ox_obj_t neg_big = ox_unary_op(OX_UNARY_OP_NEGATIVE, big);
    struct {
        float lhs;
        ox_binary_op_t op;
        ox_obj_t rhs;
        bool result;
    } const beyond[] = {
        {INFINITY, OX_BINARY_OP_EQUAL, big, false},     {INFINITY, OX_BINARY_OP_MORE, big, true},
        {INFINITY, OX_BINARY_OP_LESS_EQUAL, big, false}, {-INFINITY, OX_BINARY_OP_LESS, neg_big, true},
        {-INFINITY, OX_BINARY_OP_EQUAL, neg_big, false}, {3.4e38f, OX_BINARY_OP_LESS, big, true},
        {3.4e38f, OX_BINARY_OP_MORE, neg_big, true},     {NAN, OX_BINARY_OP_LESS, big, false},
        {-INFINITY, OX_BINARY_OP_MORE_EQUAL, big, false},
    };
    for (const auto &b : beyond) {
        EXPECT_EQ(ox_binary_op(b.op, flt(b.lhs), b.rhs), ox_obj_new_bool(b.result)) << b.lhs << " op " << b.op;
    }
    // A complex right operand goes to the complex rules.
    ox_obj_t c = ox_binary_op(OX_BINARY_OP_ADD, flt(1.5f), ox_obj_new_complex(1.0f, 2.0f));
    ASSERT_TRUE(ox_obj_is_exact_type(c, &ox_type_complex));
    float re, im;
    ox_obj_complex_get(c, &re, &im);
    // Exact comparison is fine here: 1.5 + 1.0 and 2.0 are short binary fractions that neither the
    // addition nor the packing changes.
    EXPECT_EQ(re, 2.5f);
    EXPECT_EQ(im, 2.0f);
}

// Results go through the packing: the two lowest mantissa bits are
// restored from the two above them.
TEST_F(VmTest, ResultsArePacked) {
    float a = std::bit_cast<float>(uint32_t{0x3f800000});
    float b = std::bit_cast<float>(uint32_t{0x34000000});  // 2^-23: one unit of 1.0's last place
    // The exact sum has the bits 0x3f800001. Packing drops the low 01 and copies the 00 above it,
    // so the result reads back as 1.0 and the small addend is lost.
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_ADD, flt(a), flt(b));
    EXPECT_EQ(std::bit_cast<uint32_t>(val(r)), 0x3f800000u);
    // Overflow gives infinity and does not raise.
    expect_float(ox_binary_op(OX_BINARY_OP_MULTIPLY, flt(3.4e38f), flt(10.0f)), INFINITY);
    // The NaN made by the subtraction must have the same object word as flt(NAN), whatever sign or
    // payload the hardware gives it. Comparisons of NaN results in expect_float rest on this.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_SUBTRACT, flt(INFINITY), flt(INFINITY)), flt(NAN));
}
