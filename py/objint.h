// Integers: small ints in the handle, long ints as heap objects over mpz_t.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct ox_lexer_t;

// A long integer. Its value may fit a small int only where the canonical
// form allows it (64-bit constructors, unary minus, ~ and abs of a long
// integer, divmod() and three-argument pow() results, parsed -2^30).
struct ox_obj_int_t {
    ox_obj_base_t base;
    mpz_t mpz;
};

ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
ox_obj_t ox_obj_new_int_from_ll(long long val);
ox_obj_t ox_obj_new_int_from_ull(unsigned long long val);
ox_obj_t ox_obj_new_int_from_float(ox_float_t val);
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// A new long integer holding 0, for callers that fill its mpz.
ox_obj_int_t *ox_obj_int_new_mpz();
ox_int_t ox_obj_int_get_truncated(ox_const_obj_t self_in);
ox_int_t ox_obj_int_get_checked(ox_const_obj_t self_in);
int ox_obj_int_sign(ox_obj_t self_in);
ox_float_t ox_obj_int_as_float_impl(ox_const_obj_t self_in);
char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
void ox_obj_int_to_bytes(ox_obj_t self_in, size_t buf_len, byte *buf, bool big_endian, bool is_signed,
                         bool overflow_check);
ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);
ox_obj_t ox_obj_int_pow3(ox_obj_t base, ox_obj_t exponent, ox_obj_t modulus);
ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom);
ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor);

// Slots of the int type.
ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);
ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o_in);
// lhs is an int (small or long); entered whenever either operand is long,
// and usable for any pair of ints.
ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
// The right operand is not a number: bools count as 0 and 1, and int * seq
// repeats the sequence. NULL when neither applies.
ox_obj_t ox_obj_int_binary_op_extra_cases(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
