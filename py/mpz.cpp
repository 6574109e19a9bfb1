// Arbitrary-precision integers over 16-bit digits: digit-array primitives,
// sign-and-magnitude arithmetic with floor division, two's complement
// bitwise operations, and conversions to and from words, floats, text and
// bytes.
#include "py/mpz.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "py/oxhal.h"
#include "py/runtime.h"

// ---- Digit arrays -----------------------------------------------------------------

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen > jlen ? 1 : -1;
    }
    for (size_t i = ilen; i-- > 0;) {
        if (idig[i] != jdig[i]) {
            return idig[i] > jdig[i] ? 1 : -1;
        }
    }
    return 0;
}

size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dbl_dig_t carry = 0;
    size_t x = 0;
    for (; x < klen; x++) {
        carry += static_cast<mpz_dbl_dig_t>(jdig[x]) + kdig[x];
        idig[x] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; x < jlen; x++) {
        carry += jdig[x];
        idig[x] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[x++] = static_cast<mpz_dig_t>(carry);
    }
    return mpn_remove_trailing_zeros(idig, x);
}

size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t x = 0;
    for (; x < klen; x++) {
        borrow += static_cast<mpz_dbl_dig_signed_t>(jdig[x]) - static_cast<mpz_dbl_dig_signed_t>(kdig[x]);
        idig[x] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;  // arithmetic: 0 or -1
    }
    for (; x < jlen; x++) {
        borrow += jdig[x];
        idig[x] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned int bits = n % MPZ_DIG_SIZE;
    if (whole >= jlen) {
        return 0;
    }
    size_t ilen = jlen - whole;
    // Ascending order reads each source digit before it can be overwritten.
    for (size_t i = 0; i < ilen; i++) {
        mpz_dbl_dig_t lo = jdig[i + whole];
        mpz_dbl_dig_t hi = (i + whole + 1 < jlen) ? jdig[i + whole + 1] : 0;
        idig[i] = static_cast<mpz_dig_t>((((hi << MPZ_DIG_SIZE) | lo) >> bits) & MPZ_DIG_MASK);
    }
    return mpn_remove_trailing_zeros(idig, ilen);
}

size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    if (jlen == 0) {
        return 0;
    }
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned int bits = n % MPZ_DIG_SIZE;
    // Descending order reads each source digit before it can be overwritten.
    idig[jlen + whole] = static_cast<mpz_dig_t>(static_cast<mpz_dbl_dig_t>(jdig[jlen - 1]) >> (MPZ_DIG_SIZE - bits));
    for (size_t i = jlen; i-- > 0;) {
        mpz_dbl_dig_t hi = jdig[i];
        mpz_dbl_dig_t lo = i > 0 ? jdig[i - 1] : 0;
        idig[i + whole] =
            static_cast<mpz_dig_t>((((hi << MPZ_DIG_SIZE) | lo) >> (MPZ_DIG_SIZE - bits)) & MPZ_DIG_MASK);
    }
    for (size_t i = 0; i < whole; i++) {
        idig[i] = 0;
    }
    return mpn_remove_trailing_zeros(idig, jlen + whole + 1);
}

// i = j * k; i holds jlen + klen zeroed digits and overlaps neither operand.
static size_t mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    for (size_t x = 0; x < klen; x++) {
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_t kx = kdig[x];
        mpz_dig_t *row = idig + x;
        for (size_t y = 0; y < jlen; y++) {
            // 0xffff + 0xffff * 0xffff + 0xffff fits exactly in 32 bits.
            carry += static_cast<mpz_dbl_dig_t>(row[y]) + static_cast<mpz_dbl_dig_t>(jdig[y]) * kx;
            row[y] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
            carry >>= MPZ_DIG_SIZE;
        }
        row[jlen] = static_cast<mpz_dig_t>(carry);
        // Long products must not starve USB and the other background work.
        background_callback_run_all();
    }
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

// ---- Records ----------------------------------------------------------------------

void mpz_need_dig(mpz_t *z, size_t need) {
    if (z->alloc >= need) {
        return;
    }
    ox_assert(!z->fixed_dig);
    if (need < 2) {
        need = 2;
    }
    if (need > MPZ_ALLOC_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t num_bytes = need * sizeof(mpz_dig_t);
    void *p = z->dig == nullptr ? m_malloc_without_collect(num_bytes) : m_realloc(z->dig, num_bytes);
    z->dig = static_cast<mpz_dig_t *>(p);
    z->alloc = need;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ox_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, ox_int_t val) {
    ox_assert(dig_alloc >= MPZ_NUM_DIG_FOR_INT && dig_alloc <= MPZ_ALLOC_MAX);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
    }
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_need_dig(z, src->len);
    if (src->len > 0) {
        memcpy(z->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    z->len = src->len;
    z->neg = src->neg;
    return z;
}

static void mpz_swap(mpz_t *a, mpz_t *b) {
    mpz_t t = *a;
    *a = *b;
    *b = t;
}

// ---- Setting ----------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

static void mpz_set_from_magnitude(mpz_t *z, unsigned long long mag, bool neg) {
    size_t need = 0;
    for (unsigned long long m = mag; m != 0; m >>= MPZ_DIG_SIZE) {
        need++;
    }
    mpz_need_dig(z, need);
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = static_cast<mpz_dig_t>(mag & MPZ_DIG_MASK);
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    z->neg = neg && n > 0;
}

void mpz_set_from_int(mpz_t *z, ox_int_t val) {
    ox_uint_t mag = val < 0 ? -static_cast<ox_uint_t>(val) : static_cast<ox_uint_t>(val);
    // A word needs two digits; a fixed two-digit array suffices.
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = static_cast<mpz_dig_t>(mag & MPZ_DIG_MASK);
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    z->neg = val < 0;
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    // A 64-bit value needs four digits, whatever its size.
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    if (is_signed && val < 0) {
        mpz_set_from_magnitude(z, -static_cast<unsigned long long>(val), true);
    } else {
        mpz_set_from_magnitude(z, static_cast<unsigned long long>(val), false);
    }
}

void mpz_set_from_float(mpz_t *z, ox_float_t val) {
    uint32_t bits = std::bit_cast<uint32_t>(val);
    bool neg = (bits >> 31) != 0;
    int exp = static_cast<int>((bits >> 23) & 0xff);
    uint32_t mant = (bits & 0x7fffffu) | 0x800000u;
    ox_assert(exp != 0xff);
    if (exp == 0) {
        // Zero and subnormals are below 1 in magnitude.
        z->len = 0;
        z->neg = 0;
        return;
    }
    // |val| = mant * 2^(exp - 150), truncated toward zero.
    int shift = exp - 150;
    if (shift <= 0) {
        mant = shift <= -24 ? 0 : mant >> -shift;
        mpz_set_from_magnitude(z, mant, neg);
        return;
    }
    mpz_set_from_magnitude(z, mant, neg);
    mpz_shl_inpl(z, z, static_cast<size_t>(shift));
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    ox_assert(base >= 1 && base <= 36);
    // A character carries at most 6 bits, so len * 8 / 16 + 1 digits hold
    // the result (written without the multiplication that could wrap).
    mpz_need_dig(z, len / 2 + 1);
    z->len = 0;
    size_t i = 0;
    for (; i < len; i++) {
        if (str[i] == '_') {
            continue;
        }
        unsigned int v = mpz_char_digit_value(str[i]);
        if (v >= base) {
            break;
        }
        mpz_dbl_dig_t carry = v;
        for (size_t k = 0; k < z->len; k++) {
            carry += static_cast<mpz_dbl_dig_t>(z->dig[k]) * base;
            z->dig[k] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            z->dig[z->len++] = static_cast<mpz_dig_t>(carry);
        }
    }
    z->neg = neg && z->len > 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    size_t ndig = len / 2 + (len & 1);
    mpz_need_dig(z, ndig);
    for (size_t k = 0; k < ndig; k++) {
        z->dig[k] = 0;
    }
    for (size_t i = 0; i < len; i++) {
        byte b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] = static_cast<mpz_dig_t>(z->dig[i / 2] | (static_cast<mpz_dig_t>(b) << (8 * (i & 1))));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, ndig);
    z->neg = 0;
}

// ---- Tests --------------------------------------------------------------------------

uint64_t mpz_num_bits(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    unsigned int top_bits = 32 - static_cast<unsigned int>(__builtin_clz(z->dig[z->len - 1]));
    return static_cast<uint64_t>(z->len - 1) * MPZ_DIG_SIZE + top_bits;
}

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    bool lneg = mpz_is_neg(lhs);
    bool rneg = mpz_is_neg(rhs);
    if (lneg != rneg) {
        return lneg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lneg ? -c : c;
}

// ---- Arithmetic ---------------------------------------------------------------------

// |z| + 1, sign kept.
static void mpz_inc_magnitude(mpz_t *z) {
    mpz_need_dig(z, z->len + 1);
    static const mpz_dig_t one = 1;
    if (z->len == 0) {
        z->dig[0] = 1;
        z->len = 1;
    } else {
        z->len = mpn_add(z->dig, z->dig, z->len, &one, 1);
    }
}

// |z| - 1 for a non-zero z, sign kept unless the result is 0.
static void mpz_dec_magnitude(mpz_t *z) {
    static const mpz_dig_t one = 1;
    z->len = mpn_sub(z->dig, z->dig, z->len, &one, 1);
    if (z->len == 0) {
        z->neg = 0;
    }
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !dest->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -(x + 1)
    mpz_set(dest, z);
    if (mpz_is_neg(dest)) {
        mpz_dec_magnitude(dest);
        dest->neg = 0;
    } else {
        mpz_inc_magnitude(dest);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    // len < 2^30 and rhs / 16 < 2^28, so the sum cannot wrap; the digit
    // limit is enforced by mpz_need_dig.
    size_t need = ox_checked_size_add(lhs->len + 1, rhs / MPZ_DIG_SIZE);
    bool neg = lhs->neg;
    size_t len = lhs->len;
    mpz_need_dig(dest, need);
    dest->len = mpn_shl(dest->dig, lhs->dig, len, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = lhs->neg;
    size_t len = lhs->len;
    size_t whole = rhs / MPZ_DIG_SIZE;
    unsigned int bits = rhs % MPZ_DIG_SIZE;
    // A negative value rounds toward minus infinity: when any 1 bit is
    // shifted out, the magnitude grows by one.
    bool round_up = false;
    if (neg) {
        for (size_t i = 0; i < whole && i < len && !round_up; i++) {
            round_up = lhs->dig[i] != 0;
        }
        if (!round_up && whole < len) {
            round_up = (lhs->dig[whole] & ((1u << bits) - 1)) != 0;
        }
    }
    if (whole >= len) {
        dest->len = 0;
    } else {
        mpz_need_dig(dest, len - whole);
        dest->len = mpn_shr(dest->dig, lhs->dig, len, rhs);
    }
    if (round_up) {
        mpz_inc_magnitude(dest);
    }
    dest->neg = neg && dest->len != 0;
}

static void mpz_add_or_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool subtract) {
    bool lneg = mpz_is_neg(lhs);
    bool rneg = mpz_is_neg(rhs) != subtract;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lneg;
        lneg = rneg;
        rneg = tn;
    }
    // lhs now has the larger magnitude and gives the sign.
    if (lneg == rneg) {
        mpz_need_dig(dest, lhs->len + 1);
        dest->len = mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        mpz_need_dig(dest, lhs->len);
        dest->len = mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = lneg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_add_or_sub(dest, lhs, rhs, false); }

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_add_or_sub(dest, lhs, rhs, true); }

enum mpz_bitop_t { MPZ_BITOP_AND, MPZ_BITOP_OR, MPZ_BITOP_XOR };

// Bitwise operations with two's complement semantics on sign-magnitude
// numbers: negative operands are complemented and incremented digit by
// digit (each with its own carry), the shorter operand is extended with its
// sign, and a negative result is turned back into a magnitude the same way.
static void mpz_bitop(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, mpz_bitop_t op) {
    bool lneg = mpz_is_neg(lhs);
    bool rneg = mpz_is_neg(rhs);
    bool dneg = op == MPZ_BITOP_AND ? (lneg && rneg) : op == MPZ_BITOP_OR ? (lneg || rneg) : (lneg != rneg);
    size_t llen = lhs->len;
    size_t rlen = rhs->len;
    size_t n = (llen > rlen ? llen : rlen) + 1;
    mpz_need_dig(dest, n);
    // Read the operands' digits only now: dest may be one of them.
    const mpz_dig_t *ldig = lhs->dig;
    const mpz_dig_t *rdig = rhs->dig;
    mpz_dbl_dig_t lcarry = lneg, rcarry = rneg, dcarry = dneg;
    for (size_t i = 0; i < n; i++) {
        mpz_dbl_dig_t a = i < llen ? ldig[i] : 0;
        mpz_dbl_dig_t b = i < rlen ? rdig[i] : 0;
        if (lneg) {
            a = (~a & MPZ_DIG_MASK) + lcarry;
            lcarry = a >> MPZ_DIG_SIZE;
            a &= MPZ_DIG_MASK;
        }
        if (rneg) {
            b = (~b & MPZ_DIG_MASK) + rcarry;
            rcarry = b >> MPZ_DIG_SIZE;
            b &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t d = op == MPZ_BITOP_AND ? (a & b) : op == MPZ_BITOP_OR ? (a | b) : (a ^ b);
        if (dneg) {
            d = (~d & MPZ_DIG_MASK) + dcarry;
            dcarry = d >> MPZ_DIG_SIZE;
            d &= MPZ_DIG_MASK;
        }
        dest->dig[i] = static_cast<mpz_dig_t>(d);
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = dneg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, MPZ_BITOP_AND); }

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, MPZ_BITOP_OR); }

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, MPZ_BITOP_XOR); }

// dest = lhs * rhs where dest is neither operand.
static void mpz_mul_distinct(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    size_t n = lhs->len + rhs->len;
    mpz_need_dig(dest, n);
    memset(dest->dig, 0, n * sizeof(mpz_dig_t));
    dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    dest->neg = (lhs->neg != rhs->neg) && dest->len != 0;
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_t *copy = nullptr;
    if (dest == lhs || dest == rhs) {
        // The product is built over dest, so an operand in dest is copied first.
        copy = mpz_clone(dest);
        if (dest == lhs) {
            lhs = copy;
        }
        if (dest == rhs) {
            rhs = copy;
        }
    }
    mpz_mul_distinct(dest, lhs, rhs);
    mpz_free(copy);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (!(lhs->len == 1 && lhs->dig[0] == 1)) {
        // |lhs| >= 2: the result has at least (bits(lhs) - 1) * rhs bits.
        // Refuse at once what no digit array can hold, rather than squaring
        // toward it.
        uint64_t e = 0;
        uint64_t min_bits;
        bool too_big = mpz_num_bits(rhs) > 63;
        for (size_t i = rhs->len; !too_big && i-- > 0;) {
            e = (e << MPZ_DIG_SIZE) | rhs->dig[i];
        }
        too_big = too_big || __builtin_mul_overflow(mpz_num_bits(lhs) - 1, e, &min_bits) ||
                  min_bits > static_cast<uint64_t>(MPZ_ALLOC_MAX) * MPZ_DIG_SIZE;
        if (too_big) {
            m_malloc_fail(SIZE_MAX);
        }
    }
    mpz_t *x = mpz_clone(lhs);
    mpz_t *n = mpz_clone(rhs);
    mpz_t t;
    mpz_init_zero(&t);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (mpz_is_odd(n)) {
            mpz_mul_distinct(&t, dest, x);
            mpz_swap(&t, dest);
        }
        mpz_shr_inpl(n, n, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_distinct(&t, x, x);
        mpz_swap(&t, x);
    }
    mpz_deinit(&t);
    mpz_free(x);
    mpz_free(n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    ox_assert(mod->len != 0);
    if (mpz_is_neg(rhs) || (mod->len == 1 && mod->dig[0] == 1)) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        // 1 reduced by the modulus: 1, or 1 + mod for a negative modulus.
        if (mod->neg) {
            mpz_t one;
            mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
            mpz_add_inpl(dest, mod, &one);
        } else {
            mpz_set_from_int(dest, 1);
        }
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_t *x = mpz_clone(lhs);
    mpz_t *n = mpz_clone(rhs);
    mpz_t *m = mpz_clone(mod);
    mpz_t t, q;
    mpz_init_zero(&t);
    mpz_init_zero(&q);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (mpz_is_odd(n)) {
            mpz_mul_distinct(&t, dest, x);
            mpz_divmod_inpl(&q, dest, &t, m);
        }
        mpz_shr_inpl(n, n, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_distinct(&t, x, x);
        mpz_divmod_inpl(&q, x, &t, m);
    }
    mpz_deinit(&t);
    mpz_deinit(&q);
    mpz_free(x);
    mpz_free(n);
    mpz_free(m);
}

// Normalised divisor digit i: the divisor shifted left by s bits (0..15).
static inline mpz_dbl_dig_t mpz_norm_dig(const mpz_dig_t *v, size_t i, unsigned int s) {
    mpz_dbl_dig_t hi = v[i];
    mpz_dbl_dig_t lo = i > 0 ? v[i - 1] : 0;
    return (((hi << MPZ_DIG_SIZE) | lo) >> (MPZ_DIG_SIZE - s)) & MPZ_DIG_MASK;
}

// Long division of magnitudes with |u| > |v|, v of at least one digit:
// quo->dig receives ulen - vlen + 1 digits, rem->dig (ulen + 1 digits,
// holding u followed by a zero digit on entry) the remainder.
static void mpn_divmod(mpz_t *quo, mpz_t *rem, size_t ulen, const mpz_dig_t *v, size_t vlen) {
    mpz_dig_t *u = rem->dig;
    unsigned int s = static_cast<unsigned int>(__builtin_clz(v[vlen - 1])) - (32 - MPZ_DIG_SIZE);
    // Shift the dividend left by s; the extra top digit takes the overflow.
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i <= ulen; i++) {
        mpz_dbl_dig_t w = (static_cast<mpz_dbl_dig_t>(u[i]) << s) | carry;
        u[i] = static_cast<mpz_dig_t>(w & MPZ_DIG_MASK);
        carry = w >> MPZ_DIG_SIZE;
    }
    const mpz_dbl_dig_t vtop = mpz_norm_dig(v, vlen - 1, s);
    const mpz_dbl_dig_t vnext = vlen >= 2 ? mpz_norm_dig(v, vlen - 2, s) : 0;
    size_t qlen = ulen - vlen + 1;
    for (size_t j = qlen; j-- > 0;) {
        // Estimate the quotient digit from the top two digits of the window;
        // the refinement leaves it at most one too large.
        mpz_dbl_dig_t num = (static_cast<mpz_dbl_dig_t>(u[j + vlen]) << MPZ_DIG_SIZE) | u[j + vlen - 1];
        uint64_t qhat = num / vtop;
        uint64_t rhat = num % vtop;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
            rhat = num - qhat * vtop;
        }
        while (vlen >= 2 && rhat <= MPZ_DIG_MASK &&
               qhat * vnext > ((rhat << MPZ_DIG_SIZE) | u[j + vlen - 2])) {
            qhat--;
            rhat += vtop;
        }
        // Subtract qhat times the divisor from the window u[j .. j + vlen].
        mpz_dbl_dig_t mcarry = 0;
        int64_t borrow = 0;
        for (size_t i = 0; i < vlen; i++) {
            uint64_t p = qhat * mpz_norm_dig(v, i, s) + mcarry;
            mcarry = static_cast<mpz_dbl_dig_t>(p >> MPZ_DIG_SIZE);
            int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(p & MPZ_DIG_MASK) - borrow;
            u[i + j] = static_cast<mpz_dig_t>(t & MPZ_DIG_MASK);
            borrow = t < 0 ? 1 : 0;
        }
        int64_t t = static_cast<int64_t>(u[j + vlen]) - static_cast<int64_t>(mcarry) - borrow;
        u[j + vlen] = static_cast<mpz_dig_t>(t & MPZ_DIG_MASK);
        while (t < 0) {
            // The estimate was too large: add the divisor back.
            qhat--;
            mpz_dbl_dig_t acarry = 0;
            for (size_t i = 0; i < vlen; i++) {
                acarry += static_cast<mpz_dbl_dig_t>(u[i + j]) + mpz_norm_dig(v, i, s);
                u[i + j] = static_cast<mpz_dig_t>(acarry & MPZ_DIG_MASK);
                acarry >>= MPZ_DIG_SIZE;
            }
            t += static_cast<int64_t>(acarry);
            u[j + vlen] = static_cast<mpz_dig_t>((u[j + vlen] + acarry) & MPZ_DIG_MASK);
        }
        quo->dig[j] = static_cast<mpz_dig_t>(qhat);
    }
    // Undo the normalisation of the remainder.
    for (size_t i = 0; i < vlen; i++) {
        mpz_dbl_dig_t w = (static_cast<mpz_dbl_dig_t>(u[i + 1]) << MPZ_DIG_SIZE) | u[i];
        u[i] = static_cast<mpz_dig_t>((w >> s) & MPZ_DIG_MASK);
    }
    rem->len = mpn_remove_trailing_zeros(u, vlen);
    quo->len = mpn_remove_trailing_zeros(quo->dig, qlen);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    ox_assert(rhs->len != 0 && quo != rem);
    // Operands living in a result record are copied first.
    mpz_t *lcopy = nullptr, *rcopy = nullptr;
    if (lhs == quo || lhs == rem) {
        lcopy = mpz_clone(lhs);
    }
    if (rhs == lhs && lcopy != nullptr) {
        rhs = lcopy;
    } else if (rhs == quo || rhs == rem) {
        rcopy = mpz_clone(rhs);
        rhs = rcopy;
    }
    if (lcopy != nullptr) {
        lhs = lcopy;
    }
    bool lneg = mpz_is_neg(lhs);
    bool rneg = mpz_is_neg(rhs);
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (c == 0) {
        mpz_set_from_int(quo, 1);
        mpz_set_from_int(rem, 0);
    } else if (c < 0) {
        mpz_set_from_int(quo, 0);
        mpz_abs_inpl(rem, lhs);
    } else {
        mpz_need_dig(rem, lhs->len + 1);
        mpz_need_dig(quo, lhs->len - rhs->len + 1);
        memcpy(rem->dig, lhs->dig, lhs->len * sizeof(mpz_dig_t));
        rem->dig[lhs->len] = 0;
        mpn_divmod(quo, rem, lhs->len, rhs->dig, rhs->len);
    }
    // Floor semantics: a non-zero remainder takes the sign of the divisor.
    quo->neg = 0;
    rem->neg = lneg && rem->len != 0;
    if (lneg != rneg) {
        quo->neg = quo->len != 0;
        if (rem->len != 0) {
            mpz_inc_magnitude(quo);
            quo->neg = 1;
            mpz_add_inpl(rem, rem, rhs);
        }
    }
    mpz_free(lcopy);
    mpz_free(rcopy);
}

// ---- Conversions --------------------------------------------------------------------

ox_int_t mpz_hash(const mpz_t *z) {
    ox_uint_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        h = -h;
    }
    return static_cast<ox_int_t>(h);
}

bool mpz_as_int_checked(const mpz_t *z, ox_int_t *value) {
    ox_uint_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (val > 0x7fff) {
            return false;
        }
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    // val is at most 2^31 - 1 here.
    *value = z->neg ? -static_cast<ox_int_t>(val) : static_cast<ox_int_t>(val);
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf) {
    bool neg = mpz_is_neg(z);
    byte sign_byte = neg ? 0xff : 0x00;
    bool ok = true;
    unsigned int carry = neg;
    size_t n = 0;
    for (size_t i = 0; i < z->len; i++) {
        for (unsigned int k = 0; k < 2; k++) {
            unsigned int b = (z->dig[i] >> (8 * k)) & 0xff;
            if (neg) {
                b = (~b & 0xff) + carry;
                carry = b >> 8;
                b &= 0xff;
            }
            if (n < len) {
                buf[big_endian ? len - 1 - n : n] = static_cast<byte>(b);
            } else if (b != sign_byte) {
                ok = false;
            }
            n++;
        }
    }
    if (n < len) {
        for (size_t i = n; i < len; i++) {
            buf[big_endian ? len - 1 - i : i] = sign_byte;
        }
    } else if (as_signed && len > 0) {
        // The buffer holds value bytes only: its top bit must be the sign.
        byte msb = buf[big_endian ? 0 : len - 1];
        if (((msb & 0x80) != 0) != neg) {
            ok = false;
        }
    }
    return ok;
}

// The bits of |z| from bit pos upwards, count at most 32.
static uint32_t mpz_get_bits(const mpz_t *z, uint64_t pos, unsigned int count) {
    size_t k = static_cast<size_t>(pos / MPZ_DIG_SIZE);
    unsigned int off = static_cast<unsigned int>(pos % MPZ_DIG_SIZE);
    uint64_t w = 0;
    for (unsigned int i = 0; i < 4 && k + i < z->len; i++) {
        w |= static_cast<uint64_t>(z->dig[k + i]) << (MPZ_DIG_SIZE * i);
    }
    w >>= off;
    return static_cast<uint32_t>(w & ((uint64_t{1} << count) - 1));
}

// Whether any bit of |z| below bit pos is set.
static bool mpz_any_bits_below(const mpz_t *z, uint64_t pos) {
    size_t k = static_cast<size_t>(pos / MPZ_DIG_SIZE);
    unsigned int off = static_cast<unsigned int>(pos % MPZ_DIG_SIZE);
    for (size_t i = 0; i < k && i < z->len; i++) {
        if (z->dig[i] != 0) {
            return true;
        }
    }
    return k < z->len && (z->dig[k] & ((1u << off) - 1)) != 0;
}

ox_float_t mpz_as_float_scaled(const mpz_t *z, uint64_t shift) {
    uint64_t nbits = mpz_num_bits(z);
    ox_float_t f;
    if (nbits == 0) {
        f = 0;
    } else if (nbits > shift + 129) {
        f = INFINITY;
    } else if (nbits + 160 < shift) {
        f = 0;  // far below the smallest float
    } else {
        // Round the top 24 bits to nearest, ties to even; shorter values are exact.
        uint64_t low = nbits > 24 ? nbits - 24 : 0;
        uint32_t mant = mpz_get_bits(z, low, 24);
        if (low > 0) {
            bool half = mpz_get_bits(z, low - 1, 1) != 0;
            if (half && ((mant & 1) != 0 || mpz_any_bits_below(z, low - 1))) {
                mant++;
            }
        }
        // 2^24 after rounding is still exact; ldexp gives infinity beyond
        // range and a tiny value or 0 below it. The exponent lies within
        // -160 .. 129 here.
        int exp = static_cast<int>(static_cast<int64_t>(low) - static_cast<int64_t>(shift));
        f = std::ldexp(static_cast<ox_float_t>(mant), exp);
    }
    return z->neg ? -f : f;
}

ox_float_t mpz_as_float(const mpz_t *z) { return mpz_as_float_scaled(z, 0); }

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma,
                       char *str) {
    ox_assert(base >= 2 && base <= 32);
    char *s = str;
    size_t prefix_len = strlen(prefix);
    if (z->len == 0) {
        memcpy(s, prefix, prefix_len);
        s += prefix_len;
        *s++ = '0';
        *s = '\0';
        return static_cast<size_t>(s - str);
    }
    // Divide a copy of the magnitude by the largest power of the base that
    // fits a digit, so each pass yields several output digits.
    unsigned int chunk = base;
    unsigned int per_chunk = 1;
    while (chunk * base <= 0x10000u) {
        chunk *= base;
        per_chunk++;
    }
    // Short numbers (up to 64 bits) are divided on the stack, longer ones in
    // a temporary heap copy freed at the end.
    mpz_dig_t stack_dig[MPZ_NUM_DIG_FOR_LL];
    mpz_dig_t *dig = stack_dig;
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(z->len * sizeof(mpz_dig_t)));
    }
    memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
    size_t len = z->len;
    unsigned int group = base == 10 ? 3 : 4;
    size_t ndigits = 0;
    // The text is written least significant first and reversed at the end.
    while (len > 0) {
        mpz_dbl_dig_t r = 0;
        for (size_t i = len; i-- > 0;) {
            r = (r << MPZ_DIG_SIZE) | dig[i];
            dig[i] = static_cast<mpz_dig_t>(r / chunk);
            r %= chunk;
        }
        len = mpn_remove_trailing_zeros(dig, len);
        for (unsigned int k = 0; k < per_chunk; k++) {
            if (len == 0 && r == 0) {
                break;  // no leading zeros on the last chunk
            }
            unsigned int d = r % base;
            r /= base;
            if (comma != 0 && ndigits > 0 && ndigits % group == 0) {
                *s++ = comma;
            }
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
            ndigits++;
        }
    }
    if (dig != stack_dig) {
        m_free(dig);
    }
    for (size_t i = prefix_len; i-- > 0;) {
        *s++ = prefix[i];
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t n = static_cast<size_t>(s - str);
    for (size_t i = 0; i < n / 2; i++) {
        char t = str[i];
        str[i] = str[n - 1 - i];
        str[n - 1 - i] = t;
    }
    str[n] = '\0';
    return n;
}
