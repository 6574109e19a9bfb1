// The complex type: construction, printing, unary operations, arithmetic
// with complex, int and float operands, and the real/imag attributes.
// Expected values are CPython's, compared in single precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "py/objcomplex.h"
#include "py/objint.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::call;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::type_obj;
using oxtest::VmTest;

namespace {

// Builds the value straight from two floats, so operands and expected inputs don't depend on the
// constructor that make_complex tests.
ox_obj_t cx(float real, float imag) { return ox_obj_new_complex(real, imag); }
ox_obj_t fl(float f) { return ox_obj_new_float(f); }
// Calls the complex type object as a script would, which puts the argument count, the conversions
// and the text parsing under test. An empty list stands for complex().
ox_obj_t make_complex(std::initializer_list<ox_obj_t> args) { return call(type_obj(&ox_type_complex), args); }

// Filled by complex_parts and left uninitialised otherwise, so a caller reads it only after that
// check has succeeded.
struct Parts {
    float real, imag;
};

// The parts of a result that must be a complex number.
::testing::AssertionResult complex_parts(ox_obj_t o, Parts *p) {
    // The type is checked before the parts are read, so a float or int result fails with its repr
    // in the message. A result of 2.0 is therefore not accepted where 2+0j is wanted.
    if (!ox_obj_is_exact_type(o, &ox_type_complex)) {
        return ::testing::AssertionFailure() << "not a complex number: " << repr(o);
    }
    ox_obj_complex_get(o, &p->real, &p->imag);
    return ::testing::AssertionSuccess();
}

// Exact equality of both parts, signed zeros told apart.
::testing::AssertionResult is_exactly(ox_obj_t o, float real, float imag) {
    Parts p;
    ::testing::AssertionResult r = complex_parts(o, &p);
    // On failure p holds nothing, so the first message is passed on before either part is looked
    // at.
    if (!r) {
        return r;
    }
    // Comparing bit patterns separates 0.0f (0x00000000) from -0.0f (0x80000000), which == would
    // treat as equal. It also means a NaN matches only a NaN with the same bits, so the tests
    // check NaN parts with std::isnan instead.
    auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    if (same(p.real, real) && same(p.imag, imag)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << repr(o) << " (" << p.real << ", " << p.imag << "), want ("
                                         << real << ", " << imag << ")";
}

// Both parts within ulps units in the last place of the expected modulus:
// a part far below the modulus (a cosine near a zero) carries the error of
// the whole computation, not its own precision.
::testing::AssertionResult is_near(ox_obj_t o, double real, double imag, int ulps) {
    Parts p;
    ::testing::AssertionResult r = complex_parts(o, &p);
    if (!r) {
        return r;
    }
    // One unit is the gap from the expected modulus, rounded to float, to the next float above it.
    // For (-3, 4) the modulus is 5 and the gap is 2^-21, about 4.8e-7, so 8 ulps allow an error of
    // about 3.8e-6 in each part.
    float mag = static_cast<float>(std::hypot(real, imag));
    double tol = ulps * static_cast<double>(std::nextafter(mag, INFINITY) - mag);
    // The differences are taken in double, so the comparison adds no single-precision rounding. A
    // NaN part makes its comparison false and is reported as a failure.
    if (std::fabs(p.real - real) <= tol && std::fabs(p.imag - imag) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << repr(o) << ", want (" << real << ", " << imag
                                         << ") within " << tol;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------

TEST_F(VmTest, ComplexFromNumbersAndComplexArguments) {
    EXPECT_TRUE(is_exactly(make_complex({}), 0, 0));
    EXPECT_TRUE(is_exactly(make_complex({small(2)}), 2, 0));
    EXPECT_TRUE(is_exactly(make_complex({fl(1.5f)}), 1.5f, 0));
    EXPECT_TRUE(is_exactly(make_complex({ox_const_true}), 1, 0));
    // 2^40 doesn't need rounding in single precision, so a long integer argument can be compared
    // bit for bit.
    EXPECT_TRUE(is_exactly(make_complex({ox_obj_new_int_from_ll(1LL << 40)}), 0x1p40f, 0));
    ox_obj_t c = cx(1, 2);
    EXPECT_EQ(make_complex({c}), c);  // immutable: the argument itself
    // Two arguments: real + imag * 1j, part by part.
    EXPECT_TRUE(is_exactly(make_complex({small(1), small(2)}), 1, 2));
    // With two complex arguments the real part is a.real - b.imag and the imaginary part a.imag +
    // b.real. Here that is 0 - 1 = -1 and 1 + 0 = 1; on the next line it is 1 - 4 = -3 and 2 + 3 =
    // 5.
    EXPECT_TRUE(is_exactly(make_complex({cx(0, 1), cx(0, 1)}), -1, 1));
    EXPECT_TRUE(is_exactly(make_complex({cx(1, 2), cx(3, 4)}), -3, 5));
    EXPECT_TRUE(is_exactly(make_complex({fl(2.5f), cx(0, 2)}), 0.5f, 0));
    // A plain-number part keeps its signed zero: complex(0.0, -0.0) is -0j.
    EXPECT_TRUE(is_exactly(make_complex({fl(0.0f), fl(-0.0f)}), 0.0f, -0.0f));
    // The mirror case: the negative zero is in the real part and must survive the integer zero
    // given as the imaginary part.
    EXPECT_TRUE(is_exactly(make_complex({fl(-0.0f), small(0)}), -0.0f, 0.0f));
    // The sign is visible to scripts through repr. Adding -0.0 to a zero imaginary part would give
    // +0.0, and this would print 0j.
    EXPECT_EQ(repr(make_complex({fl(0.0f), fl(-0.0f)})), "-0j");
}

// The accepted forms include a bare j meaning 1j, either case of the suffix, spaces around the
// number, exponents, and underscores between digits. Text without a j gives a zero imaginary part.
TEST_F(VmTest, ComplexFromText) {
    struct {
        const char *text;
        float real, imag;
    } cases[] = {
        {"1+2j", 1, 2},           {"j", 0, 1},          {"-j", 0, -1},   {"2.5J", 0, 2.5f},
        {"  -1.5-2e3j ", -1.5f, -2000}, {"1", 1, 0},    {"-0.5", -0.5f, 0},  {"1_0+1_0j", 10, 10},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(is_exactly(make_complex({str(c.text)}), c.real, c.imag)) << c.text;
    }
    // The NaN part rules out is_exactly, whose bit comparison would depend on which NaN the parser
    // produces. ASSERT stops the test here if the result isn't complex, because p would then be
    // unset.
    Parts p;
    ASSERT_TRUE(complex_parts(make_complex({str("inf-nanj")}), &p));
    EXPECT_TRUE(std::isinf(p.real) && p.real > 0 && std::isnan(p.imag));
    EXPECT_RAISES(make_complex({str("abc")}), "ValueError: invalid syntax for number");
    // A second term has to carry the j suffix; two real terms are a syntax error and are not added
    // up.
    EXPECT_RAISES(make_complex({str("1+2")}), "ValueError: invalid syntax for number");
    EXPECT_RAISES(make_complex({str("")}), "ValueError: invalid syntax for number");
}

TEST_F(VmTest, ComplexConstructorRejectsOtherArguments) {
    EXPECT_RAISES(make_complex({oxtest::list_of({})}), "TypeError: can't convert list to complex");
    EXPECT_RAISES(make_complex({ox_const_none}), "TypeError: can't convert NoneType to complex");
    // Text is accepted only as the sole argument. With two arguments a string in either position
    // is a TypeError about its type, even when it would parse as a number, so the ValueError of
    // the parser never comes up here.
    EXPECT_RAISES(make_complex({small(1), str("2")}), "TypeError: can't convert str to complex");
    EXPECT_RAISES(make_complex({str("1"), small(2)}), "TypeError: can't convert str to complex");
    EXPECT_RAISES(make_complex({small(1), small(2), small(3)}),
                  "TypeError: function expected at most 2 arguments, got 3");
    EXPECT_RAISES(call(type_obj(&ox_type_complex), {}, {{"real", small(1)}}),
                  "TypeError: function doesn't take keyword arguments");
    // A complex number converts to neither float nor int.
    EXPECT_RAISES(ox_obj_get_float(cx(1, 0)), "TypeError: can't convert complex to float");
    float r, i;
    // The maybe form reports failure through its return value instead of raising. Even 1+0j is
    // refused as a float: the type decides, not whether the imaginary part is zero.
    EXPECT_FALSE(ox_obj_get_float_maybe(cx(1, 0), &r));
    // This call writes both r and i, which the two checks below rely on; the refused float
    // conversion above isn't expected to set r.
    EXPECT_TRUE(ox_obj_get_complex_maybe(cx(1.5f, -2), &r, &i));
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(i, -2.0f);
}

// ---- Printing -------------------------------------------------------------------------

TEST_F(VmTest, ComplexPrintsLikeCPython) {
    // The real part and the parentheses are dropped only when the real part is positive zero. So
    // (0, 2) prints as 2j, but (-0.0, 0) prints as (-0+0j), because leaving out its real part
    // would hide the sign. Digits are the short single-precision form: 0.1f gives 0.1.
    struct {
        float real, imag;
        const char *text;
    } cases[] = {
        {0, 2, "2j"},
        {1, 2, "(1+2j)"},
        {1, -2, "(1-2j)"},
        {0, 0, "0j"},
        {0, -0.0f, "-0j"},
        {-0.0f, 0, "(-0+0j)"},
        {-0.0f, -0.0f, "(-0-0j)"},
        {1.5f, -0.25f, "(1.5-0.25j)"},
        {0, 0.1f, "0.1j"},
        {0, 1e16f, "1e+16j"},
        {1e-5f, 1, "(1e-05+1j)"},
        {INFINITY, NAN, "(inf+nanj)"},
        {0, INFINITY, "infj"},
        {0, -INFINITY, "-infj"},
        {1, -INFINITY, "(1-infj)"},
        {NAN, 0, "(nan+0j)"},
        {0, NAN, "nanj"},
        {-2, 0, "(-2+0j)"},
    };
    for (auto &c : cases) {
        ox_obj_t o = cx(c.real, c.imag);
        EXPECT_EQ(repr(o), c.text);
        // The str form is expected to be identical to repr, parentheses included.
        EXPECT_EQ(oxtest::print_to_string(o, PRINT_STR), c.text);
    }
    // Integer arguments convert to a positive zero real part, so a constructed value also takes
    // the short form.
    EXPECT_EQ(repr(make_complex({small(0), small(2)})), "2j");
}

// ---- Unary operations -----------------------------------------------------------------

TEST_F(VmTest, ComplexUnaryOperations) {
    ox_obj_t c = cx(1, -2);
    // Unary plus hands back the same object, which EXPECT_EQ checks by comparing handles; an
    // immutable value needs no copy.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, c), c);
    EXPECT_TRUE(is_exactly(ox_unary_op(OX_UNARY_OP_NEGATIVE, c), -1, 2));
    // Negation flips the sign of both zeros. Computing it as 0 - x would give +0.0 and fail the
    // bit comparison.
    EXPECT_TRUE(is_exactly(ox_unary_op(OX_UNARY_OP_NEGATIVE, cx(0, 0)), -0.0f, -0.0f));
    struct {
        float real, imag;
        bool truth;
    } truth_cases[] = {{0, 0, false}, {-0.0f, -0.0f, false}, {0, 1, true}, {1, 0, true}, {NAN, 0, true}};
    // A number is false only if both parts compare equal to zero, whatever their signs. NaN is not
    // equal to zero, so (NaN, 0) is true.
    for (auto &t : truth_cases) {
        EXPECT_EQ(ox_obj_is_true(cx(t.real, t.imag)), t.truth) << t.real << " " << t.imag;
    }
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_INVERT, c), "TypeError: unsupported type for __invert__: 'complex'");
}

TEST_F(VmTest, ComplexAbsIsTheModulus) {
    ox_obj_t a = ox_unary_op(OX_UNARY_OP_ABS, cx(3, 4));
    // The modulus is a plain float, not a complex number with a zero imaginary part, and ASSERT
    // guards the float read that follows.
    ASSERT_TRUE(ox_obj_is_float(a));
    EXPECT_EQ(ox_obj_float_get(a), 5.0f);
    EXPECT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(-5, 12))), 13.0f);
    EXPECT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(0, -2))), 2.0f);
    // Squares beyond the single-precision range must not lose the result.
    EXPECT_FLOAT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(3e30f, 4e30f))), 5e30f);
    // The opposite end of the range: squares near 1e-59 underflow to zero in single precision, so
    // a plain square root of their sum would return 0.
    EXPECT_FLOAT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(3e-30f, -4e-30f))), 5e-30f);
    // An infinite part decides the modulus even when the other part is NaN, as with the C function
    // hypot. With a finite other part, as on the next line, NaN carries through.
    EXPECT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(INFINITY, NAN))), INFINITY);
    EXPECT_TRUE(std::isnan(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, cx(NAN, 1)))));
}

TEST_F(VmTest, ComplexHashIsXorOfTruncatedParts) {
    auto hash = [](ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_HASH, o); };
    EXPECT_EQ(hash(cx(3, 0)), small(3));
    // Equal values must hash alike or they would count as different dictionary keys. That is why a
    // zero imaginary part has to give the hash of the matching int or float, here 3 ^ 0 = 3.
    EXPECT_EQ(hash(cx(3, 0)), hash(small(3)));        // 3+0j == 3
    EXPECT_EQ(hash(cx(2.5f, 0)), hash(fl(2.5f)));      // 2.5+0j == 2.5
    // Beyond the word range: the hash of the equal long integer and float.
    ox_obj_t big = ox_obj_new_int_from_ll(10000000000LL);  // exact in single precision
    EXPECT_EQ(hash(cx(1e10f, 0)), hash(big));
    EXPECT_EQ(hash(cx(-1e10f, 0)), hash(ox_obj_new_int_from_ll(-10000000000LL)));
    ox_obj_t f = fl(3e12f);  // the value the float handle keeps
    // Both sides start from the value read back out of f, so the comparison holds even if storing
    // 3e12f as a float object rounded it.
    EXPECT_EQ(hash(cx(ox_obj_float_get(f), 0)), hash(f));
    // Every single-precision integer of 24 bits: all of its bits count.
    EXPECT_EQ(hash(cx(16777215.0f, 0)), small(16777215));
    EXPECT_EQ(hash(cx(INFINITY, 0)), hash(fl(INFINITY)));
    // Each part is truncated toward zero before the xor: 2.5 gives 2, 7.9 gives 7, and 2 ^ 7 = 5.
    // In the next line -1.5 gives -1, and -1 ^ 1 = -2.
    EXPECT_EQ(hash(cx(2.5f, 7.9f)), small(2 ^ 7));
    EXPECT_EQ(hash(cx(-1.5f, 1)), small(-1 ^ 1));
    // A NaN part counts as 0, so the result is 0 ^ 5 = 5.
    EXPECT_EQ(hash(cx(NAN, 5)), small(5));
    EXPECT_EQ(hash(cx(0, 0)), hash(small(0)));
}

// ---- Binary operations ----------------------------------------------------------------

TEST_F(VmTest, ComplexAddSubtractMultiplyExact) {
    // The operands are chosen so that the results can be compared bit for bit. For example (1+2j)
    // * (3-4j) has the real part 3 + 8 = 11 and the imaginary part -4 + 6 = 2. In the 2^40
    // subtraction both the expected 0x1p40f - 1 and the computed part round back to 2^40, since
    // neighbouring floats there are far more than 1 apart.
    struct {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        float real, imag;
    } cases[] = {
        {OX_BINARY_OP_ADD, cx(1, 2), cx(3, -4), 4, -2},
        {OX_BINARY_OP_SUBTRACT, cx(1, 2), cx(3, -4), -2, 6},
        {OX_BINARY_OP_MULTIPLY, cx(1, 2), cx(3, -4), 11, 2},
        {OX_BINARY_OP_MULTIPLY, cx(0, 1), cx(0, 1), -1, 0},
        {OX_BINARY_OP_MULTIPLY, cx(1.5f, 0.5f), small(2), 3, 1},
        {OX_BINARY_OP_ADD, cx(1, 2), fl(0.5f), 1.5f, 2},
        {OX_BINARY_OP_SUBTRACT, cx(1, 2), ox_const_true, 0, 2},
        // A number on the left reaches the same rules.
        {OX_BINARY_OP_MULTIPLY, small(2), cx(1, 2), 2, 4},
        {OX_BINARY_OP_SUBTRACT, small(2), cx(1, 2), 1, -2},
        {OX_BINARY_OP_SUBTRACT, fl(1.5f), cx(0, 1), 1.5f, -1},
        {OX_BINARY_OP_MULTIPLY, fl(1.5f), cx(0, 2), 0, 3},
        {OX_BINARY_OP_ADD, ox_const_true, cx(0, 1), 1, 1},
        {OX_BINARY_OP_ADD, ox_obj_new_int_from_ll(1LL << 40), cx(0, 1), 0x1p40f, 1},
        {OX_BINARY_OP_SUBTRACT, ox_obj_new_int_from_ll(1LL << 40), cx(1, 1), 0x1p40f - 1, -1},
        // In-place forms behave as the plain ones.
        {OX_BINARY_OP_INPLACE_ADD, cx(1, 1), small(1), 2, 1},
        {OX_BINARY_OP_INPLACE_MULTIPLY, cx(1, 1), cx(1, -1), 2, 0},
        {OX_BINARY_OP_INPLACE_SUBTRACT, small(5), cx(1, 1), 4, -1},
        {OX_BINARY_OP_INPLACE_SUBTRACT, fl(5), cx(1, 1), 4, -1},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(is_exactly(ox_binary_op(c.op, c.lhs, c.rhs), c.real, c.imag))
            << repr(c.lhs) << " op " << c.op << " " << repr(c.rhs);
    }
}

TEST_F(VmTest, ComplexTrueDivide) {
    // The first case works out as (1+2j) * (3+4j) / 25 = (-5+10j) / 25 = -0.2+0.4j. Such quotients
    // have no exact binary form, so the expected values are doubles and the comparison allows 4
    // ulps of the modulus.
    struct {
        ox_obj_t lhs, rhs;
        double real, imag;  // CPython's quotient
    } cases[] = {
        {cx(1, 2), cx(3, -4), -0.2, 0.4},
        {cx(1, 2), small(2), 0.5, 1},                  // purely real divisor
        {cx(1, 2), cx(0, 2), 1, -0.5},                 // purely imaginary divisor
        {cx(7, 0), cx(0, 2), 0, -3.5},
        {small(1), cx(1, 1), 0.5, -0.5},
        {fl(2), cx(1, 1), 1, -1},
        {cx(-3, 0.5f), cx(0.25f, -8), -0.07414634146341463, -0.3726829268292683},
        // |divisor|^2 outside the single-precision range.
        {cx(1e20f, 1e20f), cx(1e20f, 1e20f), 1, 0},
        {cx(1, 1), cx(1e30f, 1e30f), 1e-30, 0},
        {cx(1e-30f, 1e-30f), cx(1e-30f, -1e-30f), 0, 1},
    };
    // In the range cases the squared divisor would be about 2e40, which is infinite in single
    // precision, or about 2e-60, which is zero. Dividing by either would lose quotients that are
    // themselves ordinary numbers.
    for (auto &c : cases) {
        EXPECT_TRUE(is_near(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, c.lhs, c.rhs), c.real, c.imag, 4))
            << repr(c.lhs) << " / " << repr(c.rhs);
    }
    // A divisor with an infinite part: a finite dividend gives zeros, as in
    // CPython (inf / inf in |divisor|^2 made them NaN).
    struct {
        ox_obj_t lhs, rhs;
        float real, imag;
    } const inf_cases[] = {
        {cx(1, 1), cx(INFINITY, 1), 0.0f, 0.0f},
        {cx(1, 1), cx(2, -INFINITY), -0.0f, 0.0f},
        {cx(-3, 2), cx(-INFINITY, 5), 0.0f, -0.0f},
    };
    // The zeros carry the signs of ac + bd and bc - ad for (a+bj) / (c+dj). For (1+1j) / (2-infj)
    // these are 2 - inf and 2 + inf, so the quotient is (-0.0, 0.0). Only an exact comparison can
    // see that.
    for (const auto &c : inf_cases) {
        EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, c.lhs, c.rhs), c.real, c.imag))
            << repr(c.lhs) << " / " << repr(c.rhs);
    }
    // The component-wise cases are exact.
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, cx(7, 0), cx(0, 2)), 0, -3.5f));
    // A real divisor divides each part separately: 1 / -2 = -0.5 and 3 / -2 = -1.5. The previous
    // check swaps the parts for an imaginary divisor, giving 0 / 2 and -(7 / 2).
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, cx(1, 3), fl(-2)), -0.5f, -1.5f));
}

TEST_F(VmTest, ComplexDivisionErrors) {
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, cx(1, 2), small(0)),
                  "ZeroDivisionError: complex divide by zero");
    // Negative zero counts as zero, both as a plain float divisor and, further down, as one part
    // of a complex divisor.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, cx(1, 2), fl(-0.0f)),
                  "ZeroDivisionError: complex divide by zero");
    // The check applies to the divisor whichever operand is complex, so an int on the left gets
    // the complex message too.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, small(1), cx(0, 0)),
                  "ZeroDivisionError: complex divide by zero");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_TRUE_DIVIDE, fl(1), cx(0, -0.0f)),
                  "ZeroDivisionError: complex divide by zero");
    // Floor division has no meaning for complex numbers, so it raises a TypeError even though the
    // divisor is not zero. The cases below reach the same error with the complex number on the
    // right and through the in-place operator.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, cx(1, 2), small(1)),
                  "TypeError: can't truncate-divide a complex number");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, small(1), cx(0, 1)),
                  "TypeError: can't truncate-divide a complex number");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_FLOOR_DIVIDE, fl(1), cx(0, 1)),
                  "TypeError: can't truncate-divide a complex number");
}

TEST_F(VmTest, ComplexPower) {
    // Some cases can be checked by hand: (1+2j) ** 2 = 1 - 4 + 4j = -3+4j, and 2 ** 1j = cos(ln 2)
    // + j sin(ln 2), about 0.769+0.639j. For -8 ** (1/3) the modulus is 2 and the angle pi/3,
    // hence 1+1.732j: a float operation whose result is complex.
    struct {
        ox_obj_t lhs, rhs;
        double real, imag;  // CPython's power
    } cases[] = {
        {cx(1, 2), small(2), -3, 4},
        {cx(1, 1), fl(0.5f), 1.0986841134678098, 0.45508986056222733},
        {small(2), cx(0, 1), 0.7692389013639721, 0.6389612763136348},
        {cx(0, 1), cx(0, 1), 0.20787957635076193, 0},
        {cx(3, 4), small(-1), 0.12, -0.16},
        {cx(-1, 0), fl(0.5f), 6.123233995736766e-17, 1},
        {cx(0.5f, -1.5f), cx(2, 0.25f), -2.4808567903468632, -2.348684123393038},
        {cx(2, 0), small(10), 1024, 0},
        // A negative float base with a fractional exponent.
        {fl(-8.0f), fl(1.0f / 3.0f), 1.0000000000000002, 1.7320508075688772},
    };
    for (auto &c : cases) {
        // The tolerance is relative to the modulus, which (-1+0j) ** 0.5 needs. Its real part is
        // the cosine of a rounded pi/2, and in single precision that need not be anywhere near
        // 6.1e-17, only small beside the modulus of 1.
        EXPECT_TRUE(is_near(ox_binary_op(OX_BINARY_OP_POWER, c.lhs, c.rhs), c.real, c.imag, 8))
            << repr(c.lhs) << " ** " << repr(c.rhs);
    }
}

TEST_F(VmTest, ComplexPowerOfAnInfiniteBaseIsNotNaN) {
    // log|z| is infinite: a zero part of the exponent must not multiply it
    // (0 * inf), as CPython's power does not either.
    struct {
        ox_obj_t lhs, rhs;
    } cases[] = {
        {cx(-INFINITY, 0), fl(0.5f)},
        {cx(0, INFINITY), fl(0.5f)},
        {cx(-INFINITY, -0.0f), fl(1.5f)},
    };
    // The angle of the result is exponent.real * phase + exponent.imag * log|z|. For (-inf+0j) **
    // 0.5 that is 0.5 * pi + 0 * inf, and the second product alone would turn both parts into NaN.
    for (auto &c : cases) {
        ox_obj_t r = ox_binary_op(OX_BINARY_OP_POWER, c.lhs, c.rhs);
        float re, im;
        ox_obj_complex_get(r, &re, &im);
        // Only NaN is ruled out for the real part, because its sign can hang on how the cosine of
        // a rounded angle comes out. The imaginary part must be infinite in all three cases.
        EXPECT_FALSE(std::isnan(re)) << repr(c.lhs) << " ** " << repr(c.rhs) << " = " << repr(r);
        EXPECT_TRUE(std::isinf(im)) << repr(c.lhs) << " ** " << repr(c.rhs) << " = " << repr(r);
    }
    // Skipping that zero term keeps the sign of a zero phase:
    // (0.5-0j) ** 2.0 is (0.25-0j).
    Parts p;
    ASSERT_TRUE(complex_parts(ox_binary_op(OX_BINARY_OP_POWER, cx(0.5f, -0.0f), fl(2.0f)), &p));
    // The real part may carry rounding from the power computation, so it gets a small tolerance
    // instead of a bit comparison.
    EXPECT_NEAR(p.real, 0.25f, 1e-7f);
    EXPECT_EQ(p.imag, 0.0f);
    // The equality above also holds for +0.0, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(p.imag));
}

TEST_F(VmTest, ComplexPowerOfZeroAndToZero) {
    // A zero exponent gives 1 whatever the base, zero and infinity included, so it has to be dealt
    // with ahead of the zero-base rules.
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), small(0)), 1, 0));
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), cx(0, 0)), 1, 0));
    // A zero base gives 0 only when the exponent is real and positive.
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), small(2)), 0, 0));
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, fl(0), cx(2.5f, 0)), 0, 0));
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, cx(INFINITY, 0), small(0)), 1, 0));
    EXPECT_TRUE(is_exactly(ox_binary_op(OX_BINARY_OP_POWER, cx(3, 4), cx(0, 0)), 1, 0));
    // One message covers every failing case: a zero base with an exponent whose real part is
    // negative or whose imaginary part is not zero. The exponent 2-1j therefore fails despite its
    // positive real part, and a base of -0.0 counts as zero.
    const char *err = "ZeroDivisionError: 0.0 to a complex power";
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), small(-1)), err);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), cx(0, 1)), err);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, cx(0, 0), cx(2, -1)), err);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, small(0), cx(0, 1)), err);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, fl(0), cx(-1, 0)), err);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_POWER, cx(-0.0f, 0), fl(-0.5f)), err);
}

TEST_F(VmTest, ComplexEquality) {
    struct {
        ox_obj_t lhs, rhs;
        bool equal;
    } cases[] = {
        {cx(1, 2), cx(1, 2), true},      {cx(1, 2), cx(1, -2), false}, {cx(1, 0), small(1), true},
        {small(1), cx(1, 0), true},      {cx(1, 1), small(1), false},  {fl(1.5f), cx(1.5f, 0), true},
        {cx(1.5f, 0), fl(1.5f), true},   {ox_const_true, cx(1, 0), true},
        {ox_obj_new_int_from_ll(1LL << 40), cx(0x1p40f, 0), true},
        {cx(0, 0), cx(-0.0f, -0.0f), true}, {cx(0, 1), str("1j"), false}, {str("1j"), cx(0, 1), false},
        {cx(0, 1), ox_const_none, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_obj_equal(c.lhs, c.rhs), c.equal) << repr(c.lhs) << " == " << repr(c.rhs);
        // The != operator must be the exact opposite of equality for every pair. That includes
        // strings and None, where the answer is simply unequal and no TypeError is raised.
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, c.lhs, c.rhs), ox_obj_new_bool(!c.equal));
    }
    // NaN parts make a number unequal to itself.
    ox_obj_t n = cx(NAN, 0);
    // The same handle is passed on both sides, so a shortcut that treats identical objects as
    // equal would fail here.
    EXPECT_FALSE(ox_obj_equal(n, n));
    EXPECT_FALSE(ox_obj_equal(cx(1, NAN), cx(1, NAN)));
}

TEST_F(VmTest, ComplexUnsupportedOperators) {
    ox_obj_t c = cx(1, 2);
    // A second integer size for the table, since long integers take their own route when asked for
    // a reflected operator.
    ox_obj_t big = ox_obj_new_int_from_ll(1LL << 40);
    struct {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        const char *text;
    } cases[] = {
        {OX_BINARY_OP_LESS, c, cx(2, 2), "__lt__: 'complex', 'complex'"},
        {OX_BINARY_OP_MORE, small(1), c, "__gt__: 'int', 'complex'"},
        {OX_BINARY_OP_LESS_EQUAL, fl(1), c, "__le__: 'float', 'complex'"},
        {OX_BINARY_OP_MODULO, c, small(2), "__mod__: 'complex', 'int'"},
        {OX_BINARY_OP_MODULO, small(2), c, "__mod__: 'int', 'complex'"},
        // The long int is asked the reflected operator and hands it back.
        {OX_BINARY_OP_MODULO, c, big, "__mod__: 'complex', 'int'"},
        {OX_BINARY_OP_DIVMOD, c, small(2), "__divmod__: 'complex', 'int'"},
        {OX_BINARY_OP_AND, c, small(2), "__and__: 'complex', 'int'"},
        {OX_BINARY_OP_ADD, c, ox_const_none, "__add__: 'complex', 'NoneType'"},
        {OX_BINARY_OP_MULTIPLY, ox_const_none, c, "__mul__: 'NoneType', 'complex'"},
        // The operand is checked before the truncate-divide error.
        {OX_BINARY_OP_FLOOR_DIVIDE, c, str("x"), "__floordiv__: 'complex', 'str'"},
    };
    for (auto &t : cases) {
        // The message names the operator and the operand types in the order they were written. So
        // 1 > c reports __gt__ with int first, even though the complex number is on the right.
        EXPECT_RAISES(ox_binary_op(t.op, t.lhs, t.rhs), std::string("TypeError: unsupported types for ") + t.text);
    }
}

// A reflected operator (the complex number is the right operand as
// written) computes the other way round.
TEST_F(VmTest, ComplexReflectedOperators) {
    // The complex operand is passed as its two parts, followed by the other operand. The reversed
    // operator computes 5 - (1+2j) = 4-2j, where the plain one would give -4+2j.
    EXPECT_TRUE(is_exactly(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_SUBTRACT, 1, 2, small(5)), 4, -2));
    EXPECT_TRUE(is_exactly(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_TRUE_DIVIDE, 0, 2, small(1)), 0, -0.5f));
    EXPECT_TRUE(is_near(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_POWER, 0, 1, small(2)), 0.7692389013639721,
                        0.6389612763136348, 8));
    // The complex operand is the divisor in a reversed division, so its 0+0j raises although the
    // other operand, 1+1j, is not zero.
    EXPECT_RAISES(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_TRUE_DIVIDE, 0, 0, cx(1, 1)),
                  "ZeroDivisionError: complex divide by zero");
    // Called directly, an unsupported operand or operator yields OX_OBJ_NULL without raising. The
    // TypeError seen in the tests above appears when the operation goes through ox_binary_op.
    EXPECT_EQ(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_ADD, 1, 1, ox_const_none), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_complex_binary_op(OX_BINARY_OP_REVERSE_MODULO, 1, 1, small(1)), OX_OBJ_NULL);
}

// ---- Attributes -------------------------------------------------------------------------

TEST_F(VmTest, ComplexRealAndImagAreReadOnlyFloats) {
    ox_obj_t c = cx(1.5f, -2);
    ox_obj_t re = ox_load_attr(c, oxtest::q("real"));
    ox_obj_t im = ox_load_attr(c, oxtest::q("imag"));
    // Both results must be float objects before their values are read below, so these checks stop
    // the test on failure.
    ASSERT_TRUE(ox_obj_is_float(re));
    ASSERT_TRUE(ox_obj_is_float(im));
    EXPECT_EQ(ox_obj_float_get(re), 1.5f);
    EXPECT_EQ(ox_obj_float_get(im), -2.0f);
    EXPECT_RAISES(ox_store_attr(c, oxtest::q("real"), fl(0)), "AttributeError: can't set attribute 'real'");
    // Storing OX_OBJ_NULL is refused with the same message as storing a value.
    EXPECT_RAISES(ox_store_attr(c, oxtest::q("imag"), OX_OBJ_NULL), "AttributeError: can't set attribute 'imag'");
    EXPECT_RAISES(ox_load_attr(c, oxtest::q("conjugatex")),
                  "AttributeError: 'complex' object has no attribute 'conjugatex'");
    // The refused stores must have left both parts untouched.
    EXPECT_TRUE(is_exactly(c, 1.5f, -2));
}
