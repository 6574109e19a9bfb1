// The int type: small integers held in the handle and long integers over
// mpz_t, their construction, arithmetic (the long path of the binary
// operation), text, byte and float conversions, and the int methods.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Presents two representations as one int type: a value in the small range travels in the handle
// itself, a wider one in a heap object holding an mpz_t. Most functions branch on the
// representation first, while the long binary path turns both int operands into mpz views,
// computes into a fresh object and demotes the result when it fits the handle. Several
// constructors, the unary operations and DIVMOD skip that demotion, so a long object may hold a
// small value or even zero, and the form of an int proves nothing about its size. The tables at
// the end bind the functions to the type object.
bool ox_obj_is_int(ox_const_obj_t o) { return ox_obj_is_small_int(o) || ox_obj_is_exact_type(o, &ox_type_int); }

// Casts without a check, so the handle must already be known not to be small: a small int has no
// record behind it to point to.
static inline const mpz_t *int_mpz(ox_const_obj_t o) { return &static_cast<const ox_obj_int_t *>(o)->mpz; }

// An mpz view of any int: a long integer's own record, or a small one
// spread over the caller's two-digit stack array.
static const mpz_t *int_view(ox_const_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    // The view is borrowed. For a small int it points into tmp and dig, which must outlive it, and
    // for a long one into the object itself, so callers write results to a separate mpz and do not
    // deinit the view.
    if (ox_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, ox_obj_small_int_value(o));
        return tmp;
    }
    return int_mpz(o);
}

// ---- Construction --------------------------------------------------------------------

ox_obj_int_t *ox_obj_int_new_mpz() {
    // The record is set to a valid zero at once, because the mpz routines that fill it later
    // expect an initialised destination.
    ox_obj_int_t *o = ox_obj_malloc(ox_obj_int_t, &ox_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

ox_obj_t ox_obj_new_int(ox_int_t value) {
    // The small range runs from -2^30 to 2^30 - 1, so 1073741823 stays in the handle and
    // 1073741824 gets a long object.
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_int(&o->mpz, value);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    // The comparison is made unsigned: converting value to ox_int_t first would turn the upper
    // half of the range negative and let it pass as small.
    if (value <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    return ox_obj_new_int_from_ull(value);
}

ox_obj_t ox_obj_new_int_from_ll(long long val) {
    // Makes a long object even for a value such as 5. A caller that wants the small form must test
    // the range first, as ox_obj_new_int_from_uint does.
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_ull(unsigned long long val) {
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    // The cast only satisfies the parameter type. The false flag makes the bits count as unsigned,
    // so 2^64 - 1 is not stored as -1.
    mpz_set_from_ll(&o->mpz, static_cast<long long>(val), false);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_float(ox_float_t val) {
    // NaN and the infinities must be turned away first, since converting them to an integer is
    // undefined and no digits could represent them.
    if (std::isnan(val)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(val)) {
        ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The bounds are those of the small range, so -2^30 is accepted and 2^30 is not. The cast
    // drops the fraction toward zero: -2.7 gives -2.
    if (std::fabs(val) < 1073741824.0f || val == -1073741824.0f) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(val));
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, val);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    // The caller's pointer moves forward by the count the parser returns, which shows where
    // parsing stopped. The result stays a long object however short the text.
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return OX_OBJ_FROM_PTR(o);
}

// A result in canonical form: small when the value fits.
static ox_obj_t int_demote(ox_obj_int_t *o) {
    ox_int_t value;
    // Both tests are needed. The first fails when the number is wider than a machine word, and the
    // second rejects a word such as 2^30 that the handle cannot hold.
    if (mpz_as_int_checked(&o->mpz, &value) && OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    return OX_OBJ_FROM_PTR(o);
}

// ---- Accessors --------------------------------------------------------------------

ox_int_t ox_obj_int_get_truncated(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return ox_obj_small_int_value(self_in);
    }
    // A long value is folded into one word by mpz_hash and nothing is raised, so this suits only
    // callers that can bear losing high bits. ox_obj_int_get_checked is the one that raises.
    return mpz_hash(int_mpz(self_in));
}

ox_int_t ox_obj_int_get_checked(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return ox_obj_small_int_value(self_in);
    }
    ox_int_t value;
    // A long object can still fit the word: 2^30 is too wide for the handle but is returned here
    // without an error.
    if (!mpz_as_int_checked(int_mpz(self_in), &value)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

int ox_obj_int_sign(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = ox_obj_small_int_value(self_in);
        // The two comparisons subtract to 1, 0 or -1.
        return (v > 0) - (v < 0);
    }
    const mpz_t *z = int_mpz(self_in);
    // Zero is an mpz without digits, so the length is tested before the sign flag. A long zero
    // does occur, for example as the remainder of DIVMOD.
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

ox_float_t ox_obj_int_as_float_impl(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return static_cast<ox_float_t>(ox_obj_small_int_value(self_in));
    }
    return mpz_as_float(int_mpz(self_in));
}

// ---- Small-int division ------------------------------------------------------------

ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom) {
    // Negating as unsigned gives the lowest word back for itself, where the signed division would
    // be undefined. A zero denom is not tested here, so the caller must exclude it.
    if (denom == -1) {
        // The one quotient that can leave the word wraps instead of trapping.
        return static_cast<ox_int_t>(-static_cast<ox_uint_t>(num));
    }
    ox_int_t q = num / denom;
    // C++ division truncates toward zero, while the result must round down. For -7 and 2, q is -3
    // with remainder -1 and differing signs, so it becomes -4; the exact -6 / 2 keeps -3.
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        q -= 1;
    }
    return q;
}

ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor) {
    // Every number leaves 0 here, and the early return avoids the undefined remainder of the
    // lowest word by -1.
    if (divisor == -1) {
        return 0;
    }
    ox_int_t r = dividend % divisor;
    // The result takes the sign of the divisor, to match the floor quotient: -7 modulo 3 starts as
    // -1 and becomes 2, and 7 modulo -3 starts as 1 and becomes -2.
    if ((r < 0 && divisor > 0) || (r > 0 && divisor < 0)) {
        r += divisor;
    }
    return r;
}

// ---- Text -------------------------------------------------------------------------

// floor(log2(base)) for bases 1 to 16.
static const uint8_t log_base2_floor[16] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    ox_assert(base >= 2 && base <= 16);
    // Rounding the logarithm down makes the digit count an upper estimate: base 10 counts 3 bits a
    // digit, so 32 bits give 10 digits. The index is base - 1 because the table starts at base 1.
    size_t num_digits = num_bits / log_base2_floor[base - 1];
    size_t size = num_digits;
    if (comma != 0) {
        // Separators stand between groups of three decimal digits, or of four in other bases. Ten
        // decimal digits reserve (10 + 1) / 3 = 3, as in 1,234,567,890.
        size = ox_checked_size_add(size, (num_digits + 1) / (base == 10 ? 3 : 4));
    }
    // Room for the sign, the terminating zero and rounding of the digit count.
    return ox_checked_size_add(ox_checked_size_add(size, strlen(prefix)), 3);
}

// buf and buf_size go in and out. The text lands in the caller's buffer if that is large enough;
// otherwise both are replaced by a new heap buffer, which the caller must detect by comparing
// pointers and then free.
char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    // A small int in plain decimal, the common case, without the long
    // division: the same text ('-' and the digits, terminated) in the
    // caller's buffer when it holds the longest one and its zero.
    constexpr size_t small_text_max = 3 * sizeof(ox_int_t) + 1;  // digits of a word, and '-'
    // The strict comparison leaves room for the terminating zero. With a four-byte word
    // small_text_max is 13, so the 16-byte buffer of ox_obj_int_print qualifies.
    if (ox_obj_is_small_int(self_in) && base == 10 && prefix[0] == '\0' && comma == '\0' &&
        *buf_size > small_text_max) {
        ox_int_t v = ox_obj_small_int_value(self_in);
        // The magnitude is taken in unsigned arithmetic, so the negation cannot overflow.
        ox_uint_t u = v < 0 ? static_cast<ox_uint_t>(0) - static_cast<ox_uint_t>(v) : static_cast<ox_uint_t>(v);
        char digits[small_text_max];
        char *p = digits + sizeof(digits);
        // Digits come out lowest first and are therefore written backwards from the end of the
        // array: 305 stores 5, then 0, then 3. Testing after the body makes zero yield one digit.
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) {
            *--p = '-';
        }
        size_t len = static_cast<size_t>(digits + sizeof(digits) - p);
        memcpy(*buf, p, len);
        (*buf)[len] = '\0';
        *fmt_size = len;
        return *buf;
    }
    mpz_t tmp;
    mpz_dig_t tmp_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = int_view(self_in, &tmp, tmp_dig);
    // A small int is charged for a whole word rather than its real width, which is enough for an
    // upper bound. The long product is checked because it decides the size of an allocation.
    size_t num_bits = ox_obj_is_small_int(self_in) ? 8 * sizeof(ox_int_t)
                                                   : ox_checked_size_mul(z->len, MPZ_DIG_SIZE);
    size_t needed = ox_int_format_size(num_bits, base, prefix, comma);
    // The old buffer is not freed when it is replaced, since it may lie on the caller's stack.
    if (*buf_size < needed) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned int>(base), prefix, base_char, comma, *buf);
    return *buf;
}

void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;  // every kind, JSON included, prints the decimal digits
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, "", 'a', '\0');
    print->print_strn(print->data, str, fmt_size);
    // A changed pointer is the sign that the formatter allocated a buffer, which is then owned
    // here. The stack array must not reach m_free.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- Bytes ------------------------------------------------------------------------

OX_NORETURN static void int_raise_negative_unsigned() {
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("can't convert negative int to unsigned"));
}

OX_NORETURN static void int_raise_buffer_overflow(size_t buf_len) {
    ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("value would overflow a %d byte buffer"),
                      static_cast<int>(buf_len));
}

// buf must have room for buf_len bytes. The range errors are raised only when overflow_check is
// set; without it the caller accepts whatever part of the value the width can hold.
void ox_obj_int_to_bytes(ox_obj_t self_in, size_t buf_len, byte *buf, bool big_endian, bool is_signed,
                         bool overflow_check) {
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = ox_obj_small_int_value(self_in);
        // Zero fits any width, including no bytes at all, so it skips the checks.
        if (overflow_check && v != 0) {
            if (!is_signed && v < 0) {
                int_raise_negative_unsigned();
            }
            if (buf_len == 0) {
                int_raise_buffer_overflow(buf_len);
            }
            // Four bytes or more hold any small int, so only the narrower widths need a range
            // test.
            if (buf_len <= 3) {
                // For one byte limit is 256, which allows -128 to 127 signed or 0 to 255 unsigned.
                // The value 200 thus passes as unsigned and raises as signed.
                long long limit = 1LL << (8 * buf_len);
                long long lo = is_signed ? -(limit / 2) : 0;
                long long hi = is_signed ? limit / 2 : limit;
                if (v < lo || v >= hi) {
                    int_raise_buffer_overflow(buf_len);
                }
            }
        }
        ox_binary_set_int(buf_len, buf, sizeof(ox_int_t), static_cast<ox_uint_t>(v), big_endian);
        return;
    }
    const mpz_t *z = int_mpz(self_in);
    // The sign is tested ahead of the conversion so that a negative value gets its own message
    // instead of the one about size.
    if (overflow_check && !is_signed && mpz_is_neg(z)) {
        int_raise_negative_unsigned();
    }
    bool fits = mpz_as_bytes(z, big_endian, is_signed, buf_len, buf);
    // No bytes hold a non-zero value, -1 included, whichever form holds it.
    if (overflow_check && (!fits || (buf_len == 0 && z->len != 0))) {
        int_raise_buffer_overflow(buf_len);
    }
}

ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    // Accumulate from the most significant byte while the value stays small.
    ox_uint_t value = 0;
    for (size_t i = 0; i < len; i++) {
        // 0x3fffff has 22 bits, so one more byte gives at most 0x3fffffff, the largest small int.
        // Past that the whole buffer is converted again from the start. Leading zero bytes do not
        // count: 00 00 00 00 05 stays small.
        if (value > 0x3fffff) {
            ox_obj_int_t *o = ox_obj_int_new_mpz();
            mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
            return OX_OBJ_FROM_PTR(o);
        }
        // Both orders are read from the most significant end: the bytes 01 02 give 258 as
        // big-endian and 513 as little-endian.
        value = (value << 8) | buf[big_endian ? i : len - 1 - i];
    }
    // An empty buffer never enters the loop and gives 0.
    return OX_OBJ_NEW_SMALL_INT(value);
}

// ---- Unary operations ----------------------------------------------------------------

ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    if (ox_obj_is_small_int(o_in)) {
        ox_int_t v = ox_obj_small_int_value(o_in);
        switch (op) {
            case OX_UNARY_OP_BOOL:
                return ox_obj_new_bool(v != 0);
            case OX_UNARY_OP_POSITIVE:
            case OX_UNARY_OP_HASH:
            case OX_UNARY_OP_INT_MAYBE:
                return o_in;
            case OX_UNARY_OP_ABS:
                // Only a negative value falls through to the negation below.
                if (v >= 0) {
                    return o_in;
                }
                [[fallthrough]];
            case OX_UNARY_OP_NEGATIVE:
                // -(-2^30) does not fit and becomes a long integer.
                return ox_obj_new_int(-v);
            case OX_UNARY_OP_INVERT:
                // ~v equals -v - 1, which maps the small range onto itself, so no range test is
                // needed: 2^30 - 1 becomes -2^30.
                return OX_OBJ_NEW_SMALL_INT(~v);
            default:
                return OX_OBJ_NULL;
        }
    }
    const mpz_t *z = int_mpz(o_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(z->len != 0);
        case OX_UNARY_OP_HASH:
            // Keeps the low 31 bits of the hash.
            return OX_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return o_in;
        case OX_UNARY_OP_ABS:
            if (!mpz_is_neg(z)) {
                return o_in;
            }
            [[fallthrough]];
        case OX_UNARY_OP_NEGATIVE: {
            // The operand may be shared, so the result goes into a new object. It is not demoted:
            // negating a long 2^30 leaves -2^30 in long form though the handle could hold it.
            ox_obj_int_t *o = ox_obj_int_new_mpz();
            mpz_neg_inpl(&o->mpz, z);
            return OX_OBJ_FROM_PTR(o);
        }
        case OX_UNARY_OP_INVERT: {
            ox_obj_int_t *o = ox_obj_int_new_mpz();
            mpz_not_inpl(&o->mpz, z);
            return OX_OBJ_FROM_PTR(o);
        }
        default:
            return OX_OBJ_NULL;
    }
}

// ---- Binary operations ---------------------------------------------------------------

// The shift count of << and >>: a non-negative machine word.
static size_t int_shift_count(ox_obj_t rhs_in) {
    // A count wider than a machine word raises OverflowError in this call, whatever its sign,
    // before the test for negative counts is reached.
    ox_int_t n = ox_obj_int_get_checked(rhs_in);
    if (n < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
    }
    return static_cast<size_t>(n);
}

ox_obj_t ox_obj_int_binary_op_extra_cases(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // A bool is not an int to ox_obj_is_int, so it is replaced by 0 or 1 and dispatched again: 5 +
    // True runs as 5 + 1. The new operand is a small int, so this cannot repeat.
    if (rhs_in == ox_const_false || rhs_in == ox_const_true) {
        return ox_binary_op(op, lhs_in, OX_OBJ_NEW_SMALL_INT(rhs_in == ox_const_true));
    }
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_INPLACE_MULTIPLY) {
        if (ox_obj_is_str_or_bytes(rhs_in) || ox_obj_is_exact_type(rhs_in, &ox_type_tuple) ||
            ox_obj_is_exact_type(rhs_in, &ox_type_list)) {
            // n * seq is seq * n.
            return ox_binary_op(OX_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
    }
    return OX_OBJ_NULL;
}

// The float quotient of two ints (rhs non-zero). Operands too wide for a
// float are first scaled by a common power of two, so 10**40 / 10**39 is 10
// rather than inf / inf.
static ox_float_t mpz_true_divide(const mpz_t *lhs, const mpz_t *rhs) {
    // For 10**40 / 10**39 the widths are 133 and 130 bits, so shift is 33 and the operands keep
    // 100 and 97 bits. The common factor cancels in the quotient.
    uint64_t bits = mpz_num_bits(lhs);
    uint64_t rhs_bits = mpz_num_bits(rhs);
    if (rhs_bits > bits) {
        bits = rhs_bits;
    }
    // The wider operand keeps 100 bits: below 2^128, and the narrower one
    // loses only what a float could not show in the quotient anyway.
    uint64_t shift = bits > 100 ? bits - 100 : 0;
    return mpz_as_float_scaled(lhs, shift) / mpz_as_float_scaled(rhs, shift);
}

ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // In-place forms behave as the plain operators.
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        // Both groups of operators are listed in the same order, so one constant offset maps each
        // in-place form to its plain one.
        op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
    }
    mpz_t ltmp, rtmp;
    mpz_dig_t ltmp_dig[MPZ_NUM_DIG_FOR_INT], rtmp_dig[MPZ_NUM_DIG_FOR_INT];
    // lhs_in must be an int, because int_view takes anything that is not small for a long object.
    const mpz_t *zlhs = int_view(lhs_in, &ltmp, ltmp_dig);
    const mpz_t *zrhs;
    if (ox_obj_is_int(rhs_in)) {
        zrhs = int_view(rhs_in, &rtmp, rtmp_dig);
    } else if (ox_obj_is_float(rhs_in)) {
        // The float rules with this int as their right operand (comparisons
        // mirrored, arithmetic reflected), so that an int beyond the float
        // range compares as the finite number it is, from either side.
        int mirrored;
        // Swapping the sides reverses the order comparisons, so 5 < 2.5 is asked as 2.5 > 5.
        // Equality reads the same both ways.
        switch (op) {
            case OX_BINARY_OP_LESS:
                mirrored = OX_BINARY_OP_MORE;
                break;
            case OX_BINARY_OP_MORE:
                mirrored = OX_BINARY_OP_LESS;
                break;
            case OX_BINARY_OP_LESS_EQUAL:
                mirrored = OX_BINARY_OP_MORE_EQUAL;
                break;
            case OX_BINARY_OP_MORE_EQUAL:
                mirrored = OX_BINARY_OP_LESS_EQUAL;
                break;
            case OX_BINARY_OP_EQUAL:
            case OX_BINARY_OP_NOT_EQUAL:
                mirrored = op;
                break;
            default:
                // Operators outside the OR to POWER range have no reflected code at the offset
                // used below, so the int is converted and stays on the left.
                if (op < OX_BINARY_OP_OR || op > OX_BINARY_OP_POWER) {
                    return ox_obj_float_binary_op(op, mpz_as_float(zlhs), rhs_in);
                }
                // The reflected code keeps the meaning of the operands: 5 - 2.5 is passed with 2.5
                // first, yet still yields 2.5.
                mirrored = op + (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR);
                break;
        }
        return ox_obj_float_binary_op(static_cast<ox_binary_op_t>(mirrored), ox_obj_float_get(rhs_in), lhs_in);
    } else if (ox_obj_is_exact_type(rhs_in, &ox_type_complex)) {
        // The int enters as the real part, with an imaginary part of 0.
        return ox_obj_complex_binary_op(op, mpz_as_float(zlhs), 0, rhs_in);
    } else {
        return ox_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }

    // This first switch answers whatever does not end in a single int and screens the divisors and
    // exponents. What leaves it by break goes on to the second switch, which needs a result
    // object.
    switch (op) {
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (zrhs->len == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_float(mpz_true_divide(zlhs, zrhs));
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(mpz_cmp(zlhs, zrhs) < 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(mpz_cmp(zlhs, zrhs) > 0);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(mpz_cmp(zlhs, zrhs) == 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(mpz_cmp(zlhs, zrhs) <= 0);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(mpz_cmp(zlhs, zrhs) >= 0);
        case OX_BINARY_OP_POWER:
            // An int result cannot express this: 2 ** -1 is 0.5.
            if (mpz_is_neg(zrhs)) {
                // A negative exponent: the float power of the converted base.
                return ox_obj_float_binary_op(OX_BINARY_OP_POWER, mpz_as_float(zlhs), rhs_in);
            }
            break;
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO:
            if (zrhs->len == 0) {
                ox_raise_ZeroDivisionError();
            }
            break;
        case OX_BINARY_OP_DIVMOD: {
            if (zrhs->len == 0) {
                ox_raise_ZeroDivisionError();
            }
            // Both parts stay long integers.
            ox_obj_int_t *quo = ox_obj_int_new_mpz();
            ox_obj_int_t *rem = ox_obj_int_new_mpz();
            mpz_divmod_inpl(&quo->mpz, &rem->mpz, zlhs, zrhs);
            ox_obj_t items[2] = {OX_OBJ_FROM_PTR(quo), OX_OBJ_FROM_PTR(rem)};
            return ox_obj_new_tuple(2, items);
        }
        default:
            break;
    }

    // The views may point into the operands, and both may be the same object as in x * x, so the
    // result needs storage of its own.
    ox_obj_int_t *res = ox_obj_int_new_mpz();
    switch (op) {
        case OX_BINARY_OP_OR:
            mpz_or_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_XOR:
            mpz_xor_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_AND:
            mpz_and_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_LSHIFT:
            // The count is read from the handle rather than from zrhs, because the shift takes a
            // machine word.
            mpz_shl_inpl(&res->mpz, zlhs, int_shift_count(rhs_in));
            break;
        case OX_BINARY_OP_RSHIFT:
            mpz_shr_inpl(&res->mpz, zlhs, int_shift_count(rhs_in));
            break;
        case OX_BINARY_OP_ADD:
            mpz_add_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&res->mpz, zlhs, zrhs);
            break;
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO: {
            // One division produces both parts, quotient first. The unwanted one goes to a
            // temporary on the stack, whose digits must be released by hand.
            mpz_t other;
            mpz_init_zero(&other);
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(&res->mpz, &other, zlhs, zrhs);
            } else {
                mpz_divmod_inpl(&other, &res->mpz, zlhs, zrhs);
            }
            mpz_deinit(&other);
            break;
        }
        case OX_BINARY_OP_POWER:
            mpz_pow_inpl(&res->mpz, zlhs, zrhs);
            break;
        default:
            // The new object is garbage; the runtime reports the operation.
            return OX_OBJ_NULL;
    }
    // Cancelling can bring a long operand back into the small range: 2**40 - 2**40 is returned as
    // the small 0.
    return int_demote(res);
}

ox_obj_t ox_obj_int_pow3(ox_obj_t base, ox_obj_t exponent, ox_obj_t modulus) {
    if (!ox_obj_is_int(base) || !ox_obj_is_int(exponent) || !ox_obj_is_int(modulus)) {
        ox_raise_TypeError(OX_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    // This compares handles and so finds only a small zero. A zero in long form is caught below,
    // once its length can be read.
    if (modulus == OX_OBJ_NEW_SMALL_INT(0)) {
        ox_raise_ValueError(OX_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    mpz_t btmp, etmp, mtmp;
    // Each operand has its own digit array, since up to three small ints must be viewable at the
    // same time.
    mpz_dig_t bdig[MPZ_NUM_DIG_FOR_INT], edig[MPZ_NUM_DIG_FOR_INT], mdig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zb = int_view(base, &btmp, bdig);
    const mpz_t *ze = int_view(exponent, &etmp, edig);
    const mpz_t *zm = int_view(modulus, &mtmp, mdig);
    if (zm->len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("divide by zero"));
    }
    ox_obj_int_t *res = ox_obj_int_new_mpz();
    mpz_pow3_inpl(&res->mpz, zb, ze, zm);
    // The result is not demoted: pow(2, 10, 1000) returns 24 in a long object.
    return OX_OBJ_FROM_PTR(res);
}

// ---- int() and the methods -------------------------------------------------------------

ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    if (n_args == 1) {
        // The argument is asked first whether it can give an int itself; an int answers with its
        // own handle. A null result means it cannot, and the tests below take over.
        ox_obj_t o = ox_unary_op(OX_UNARY_OP_INT_MAYBE, args[0]);
        if (o != OX_OBJ_NULL) {
            return o;
        }
        ox_buffer_info_t bufinfo;
        // Readable buffers, such as bytes, are parsed as decimal text.
        if (ox_get_buffer(args[0], &bufinfo, OX_BUFFER_READ)) {
            return ox_parse_num_integer(static_cast<const char *>(bufinfo.buf), bufinfo.len, 10, nullptr);
        }
        if (ox_obj_is_float(args[0])) {
            return ox_obj_new_int_from_float(ox_obj_float_get(args[0]));
        }
        ox_raise_TypeError_int_conversion(args[0]);
    }
    // A base makes sense only for text, so int(12, 10) is a TypeError although int(12) works.
    if (!ox_obj_is_str_or_bytes(args[0])) {
        ox_raise_TypeError(OX_ERROR_TEXT("int() can't convert non-string with explicit base"));
    }
    ox_int_t base = ox_obj_get_int(args[1]);
    size_t len;
    const char *data = ox_obj_str_get_data(args[0], &len);
    return ox_parse_num_integer(data, len, static_cast<int>(base), nullptr);
}

static ox_obj_t int_bit_length(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = ox_obj_small_int_value(self_in);
        ox_uint_t mag = v < 0 ? -static_cast<ox_uint_t>(v) : static_cast<ox_uint_t>(v);
        // __builtin_clz is undefined for 0, hence the separate case. The sign does not count: 8
        // and -8 both have the magnitude 8, with 28 leading zeros, and give 4.
        return OX_OBJ_NEW_SMALL_INT(mag == 0 ? 0 : 32 - __builtin_clz(mag));
    }
    uint64_t bits = mpz_num_bits(int_mpz(self_in));
    // The count itself is an int that could outgrow the handle, so its size is tested too.
    if (bits <= static_cast<uint64_t>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(bits));
    }
    return ox_obj_new_int_from_ull(bits);
}
static OX_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// Whether o is the string whose text is the qstr q.
static bool int_is_text(ox_obj_t o, qstr q) {
    // An interned string is identified by its number alone. Another string has to be compared by
    // content, and an object of any other type is simply no match.
    if (ox_obj_is_qstr(o)) {
        return ox_obj_qstr_value(o) == q;
    }
    if (!ox_obj_is_exact_type(o, &ox_type_str)) {
        return false;
    }
    size_t len;
    const char *data = ox_obj_str_get_data(o, &len);
    size_t qlen;
    const byte *qdata = qstr_data(q, &qlen);
    // Equal lengths are required first, which keeps memcmp within both texts.
    return len == qlen && memcmp(data, qdata, len) == 0;
}

// These values index the parsed arguments, so their order must follow int_from_bytes_args.
enum { ARG_bytes, ARG_byteorder, ARG_signed };
static const ox_arg_t int_from_bytes_args[] = {
    {OX_QSTR_bytes, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_big)}},
    {OX_QSTR_signed, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
};

// int.from_bytes(bytes, byteorder='big', *, signed=False); args[0] is the class.
static ox_obj_t int_from_bytes(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(int_from_bytes_args)];
    // The class in the first position is skipped. The subtraction cannot wrap because the function
    // object requires at least one positional argument.
    ox_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OX_ARRAY_SIZE(int_from_bytes_args), int_from_bytes_args,
                     args);
    bool big_endian;
    if (int_is_text(args[ARG_byteorder].u_obj, OX_QSTR_little)) {
        big_endian = false;
    } else if (int_is_text(args[ARG_byteorder].u_obj, OX_QSTR_big)) {
        big_endian = true;
    } else {
        // This call does not return, so big_endian is set whenever the code below runs. Unlike
        // int_to_bytes, an unknown order is an error here.
        ox_arg_error_invalid(OX_QSTR_byteorder);
    }
    // Only unsigned reading is provided, so signed=True raises rather than returning a number with
    // the wrong sign.
    if (args[ARG_signed].u_bool) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q=%q"), static_cast<qstr>(OX_QSTR_signed),
                                          static_cast<qstr>(OX_QSTR_True));
    }
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, OX_BUFFER_READ);
    return ox_obj_int_from_bytes_impl(big_endian, bufinfo.len, static_cast<const byte *>(bufinfo.buf));
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
// The classmethod wrapper supplies the class as the first argument, which int_from_bytes then
// skips.
static const ox_obj_static_class_method_t int_from_bytes_obj = {{&ox_type_classmethod},
                                                                OX_OBJ_FROM_PTR(&int_from_bytes_fun_obj)};

// Both enums share the file's scope, so the names repeated from the first one carry an extra TO.
// The order must follow int_to_bytes_args.
enum { ARG_length, ARG_to_byteorder, ARG_to_signed };
static const ox_arg_t int_to_bytes_args[] = {
    {OX_QSTR_length, OX_ARG_INT, {.u_int = 1}},
    {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_big)}},
    {OX_QSTR_signed, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
};

// int.to_bytes(length=1, byteorder='big', *, signed=False); args[0] is self.
static ox_obj_t int_to_bytes(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(int_to_bytes_args)];
    ox_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OX_ARRAY_SIZE(int_to_bytes_args), int_to_bytes_args,
                     args);
    // The test must come before the cast, which would turn -1 into an enormous size.
    if (args[ARG_length].u_int < 0) {
        ox_raise_ValueError(nullptr);
    }
    size_t len = static_cast<size_t>(args[ARG_length].u_int);
    // Any byte order but "little" is big-endian.
    bool big_endian = !int_is_text(args[ARG_to_byteorder].u_obj, OX_QSTR_little);
    // A length of zero needs no buffer. The conversion then accepts only the value 0 and raises
    // for any other.
    byte *data = len == 0 ? nullptr : static_cast<byte *>(m_malloc_without_collect(len));
    // Range checking is always on for this method, so (300).to_bytes() with its default length of
    // 1 raises OverflowError.
    ox_obj_int_to_bytes(pos_args[0], len, data, big_endian, args[ARG_to_signed].u_bool, true);
    ox_obj_t result = ox_obj_new_bytes(data, len);
    m_free(data);
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const ox_rom_map_elem_t int_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_bit_length), OX_ROM_PTR(&int_bit_length_obj)},
    {OX_ROM_QSTR(OX_QSTR_from_bytes), OX_ROM_PTR(&int_from_bytes_obj)},
    {OX_ROM_QSTR(OX_QSTR_to_bytes), OX_ROM_PTR(&int_to_bytes_obj)},
};
static OX_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

// ox_obj_int_new_mpz marks long ints with the address of this object, and that is what
// ox_obj_is_int compares.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_int, OX_QSTR_int, OX_TYPE_FLAG_PRINT_JSON, make_new, ox_obj_int_make_new, print,
                         ox_obj_int_print, unary_op, ox_obj_int_unary_op, binary_op, ox_obj_int_binary_op,
                         locals_dict, &int_locals_dict);
