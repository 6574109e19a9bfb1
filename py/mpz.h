// Arbitrary-precision integers: sign and magnitude over 16-bit digits
// (least significant first), the arithmetic on them and the conversions
// to and from machine words, floats, text and bytes. Digit arrays live on
// the collected heap, or in a caller's fixed array that is never grown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DBL_DIG_SIZE (32)
#define MPZ_DIG_MASK (0xffffu)
// Digits needed for a machine word and for a 64-bit value.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)
// The largest digit count the 30-bit alloc field can record.
#define MPZ_ALLOC_MAX ((size_t{1} << 30) - 1)

static_assert(sizeof(mpz_dig_t) * 8 == MPZ_DIG_SIZE);
static_assert(sizeof(mpz_dbl_dig_t) * 8 == MPZ_DBL_DIG_SIZE);
static_assert(MPZ_NUM_DIG_FOR_INT * MPZ_DIG_SIZE == 8 * sizeof(ox_int_t));
static_assert(MPZ_NUM_DIG_FOR_LL * MPZ_DIG_SIZE == 8 * sizeof(long long));

// Invariants: dig[len - 1] is non-zero when len > 0; len == 0 is the value
// 0, which is never negative.
struct mpz_t {
    size_t neg : 1;        // 1 = negative
    size_t fixed_dig : 1;  // dig is a caller's array: never grown or freed
    size_t alloc : 30;     // digits allocated in dig
    size_t len;            // digits in use
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *));

// Value of a digit character in bases up to 36 ('0'-'9', then letters in
// either case); 36 for any other character.
static inline unsigned int mpz_char_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned int>(c - '0');
    }
    char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
        return static_cast<unsigned int>(lower - 'a') + 10;
    }
    return 36;
}

// ---- Records ----------------------------------------------------------------
// Makes room for need digits: grows to exactly max(need, 2) when fewer are
// allocated (never for a fixed array). A failed allocation raises and
// leaves z as it was.
void mpz_need_dig(mpz_t *z, size_t need);
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, ox_int_t val);
// z views a caller-provided array of dig_alloc digits (at least
// MPZ_NUM_DIG_FOR_INT); nothing is allocated.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, ox_int_t val);
void mpz_deinit(mpz_t *z);  // frees owned digits
void mpz_free(mpz_t *z);    // frees owned digits and the record (from mpz_clone)
mpz_t *mpz_clone(const mpz_t *src);

// ---- Setting --------------------------------------------------------------------
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ox_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The float truncated toward zero; val must be finite.
void mpz_set_from_float(mpz_t *z, ox_float_t val);
// Digits of the given base (at most 36) with underscores skipped, up to
// the first character that is not such a digit; returns the characters
// consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
// An unsigned number from bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

// ---- Tests ----------------------------------------------------------------------
static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
static inline bool mpz_is_neg(const mpz_t *z) { return z->len != 0 && z->neg != 0; }
static inline bool mpz_is_odd(const mpz_t *z) { return z->len != 0 && (z->dig[0] & 1) != 0; }
static inline bool mpz_is_even(const mpz_t *z) { return !mpz_is_odd(z); }
// Number of bits of the magnitude (0 for 0).
uint64_t mpz_num_bits(const mpz_t *z);
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);

// ---- Arithmetic (dest may be an operand) --------------------------------------------
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) mod mod with the sign of mod; mod must be non-zero.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Floor quotient and remainder; rhs must be non-zero, quo and rem distinct.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

// ---- Conversions ------------------------------------------------------------------
// Low 32 bits of the magnitude, negated for negative values.
ox_int_t mpz_hash(const mpz_t *z);
// The value as a machine word when its magnitude is at most 2^31 - 1.
[[nodiscard]] bool mpz_as_int_checked(const mpz_t *z, ox_int_t *value);
// Two's complement bytes of z; false when z does not fit len bytes
// (as a signed number when as_signed): a byte beyond the buffer differs
// from the sign byte, or a signed value's top bit in a filled buffer
// differs from its sign. The buffer is filled either way; -1 fits even a
// zero-length buffer, all its bytes being sign bytes.
[[nodiscard]] bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf);
// The nearest single-precision float (ties to even); infinity beyond range.
ox_float_t mpz_as_float(const mpz_t *z);
// The nearest float to z / 2^shift, the same way: a value too wide for a
// float is brought into range by a shift common to both operands of a
// division.
ox_float_t mpz_as_float_scaled(const mpz_t *z, uint64_t shift);
// Text of z in base 2..32 into str (sized by ox_int_format_size up to base
// 16), zero terminated; digits above 9 are base_char + (digit - 10), and a
// non-zero comma separates groups of 3 (base 10) or 4 digits. Returns the
// length.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma,
                       char *str);

// ---- Bare digit arrays -------------------------------------------------------------
// Each returns the length of its result (trimmed of zero top digits).
size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen);
// i = j + k with jlen >= klen; i has room for jlen + 1 digits.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
// i = j - k with |j| >= |k|; i has room for jlen digits.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
// i = j >> n; i has room for jlen digits.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
// i = j << n; i has room for jlen + n / 16 + 1 digits.
size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
