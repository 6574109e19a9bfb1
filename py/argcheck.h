// Argument descriptions, the argument-count check and keyword parsing that
// native functions use, and the argument validators.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// Defines how a native function describes its arguments to the checker: the counts go into one
// 32-bit signature word, the parameters into an array of entries matched by position or name.
// Parsing yields one value union per entry, to be read through the member that the entry's kind
// selects. The validators then test single values and either return them or raise.
#define OX_OBJ_FUN_ARGS_MAX (0xffff)
// Bit 0 is the keyword flag, bits 1-16 the maximum, bits 17-31 the minimum, which therefore must
// not exceed 0x7fff. Limits 1 and 3 without keywords give 0x20006.
#define OX_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((static_cast<uint32_t>(n_args_min) << 17) | (static_cast<uint32_t>(n_args_max) << 1) | ((takes_kw) ? 1 : 0))

// The low byte is a number, not a set of bits: OBJ equals BOOL | INT, so compare it after masking.
// The higher bits are independent flags.
enum : uint16_t {
    OX_ARG_BOOL = 0x001,
    OX_ARG_INT = 0x002,
    OX_ARG_OBJ = 0x003,
    OX_ARG_KIND_MASK = 0x0ff,
    OX_ARG_REQUIRED = 0x100,
    OX_ARG_KW_ONLY = 0x200,
};

union ox_arg_val_t {
    bool u_bool;
    ox_int_t u_int;
    ox_obj_t u_obj;
    ox_rom_obj_t u_rom_obj;
};
static_assert(sizeof(ox_arg_val_t) == sizeof(void *));

// The name must fit 16 bits. defval is not read for a REQUIRED entry.
struct ox_arg_t {
    uint16_t qst;
    uint16_t flags;
    ox_arg_val_t defval;
};

void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed,
                      const ox_arg_t *allowed, ox_arg_val_t *out_vals);
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals);

ox_int_t ox_arg_validate_int(ox_int_t i, ox_int_t required_i, qstr arg_name);
ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name);
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
size_t ox_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t ox_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t ox_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t ox_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
ox_int_t ox_arg_validate_index_range(ox_int_t index, ox_int_t min, ox_int_t max, qstr arg_name);
ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name);
ox_obj_t ox_arg_validate_type_string(ox_obj_t obj, qstr arg_name);
OX_NORETURN void ox_arg_error_invalid(qstr arg_name);
OX_NORETURN void ox_arg_error_unimpl_kw();
