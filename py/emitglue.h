// Raw codes (compiled, not yet instantiated function bodies) and the module
// context that functions of one compiled module share: its globals and its
// qstr and constant tables.
#pragma once

#include "py/objmodule.h"

enum : uint8_t {
    OX_CODE_UNUSED = 0,
    OX_CODE_RESERVED = 1,  // created with its scope, no code yet
    OX_CODE_BYTECODE = 2,
    OX_CODE_NATIVE_PY = 3,  // the native kinds are never produced or accepted
    OX_CODE_NATIVE_VIPER = 4,
    OX_CODE_NATIVE_ASM = 5,
};

#define OX_PROTO_FUN_INDICATOR_RAW_CODE_0 (0)
#define OX_PROTO_FUN_INDICATOR_RAW_CODE_1 (0)

struct ox_raw_code_t {
    uint8_t proto_fun_indicator[2];  // both 0: a raw code, not a bare code block
    uint8_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;                 // the code block: prelude, then instructions
    const ox_raw_code_t *const *children;    // by child index; null when there are none
};
static_assert(sizeof(ox_raw_code_t) == 12, "raw code records are 12 bytes on the board");

struct ox_module_constants_t {
    uint16_t *qstr_table;  // 16-bit qstrs; entry 0 is the source file name
    ox_obj_t *obj_table;
};

struct ox_module_context_t {
    ox_obj_module_t module;  // base and globals
    ox_module_constants_t constants;
};

struct ox_compiled_module_t {
    ox_module_context_t *context;
    const ox_raw_code_t *rc;
};

// A zeroed raw code of kind OX_CODE_RESERVED.
ox_raw_code_t *ox_emit_glue_new_raw_code();
void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, const ox_raw_code_t *const *children,
                                  uint16_t scope_flags);

// Functions from raw codes (bytecode kind only). def_args is null or the
// pair (positional defaults tuple or null, keyword defaults dict or null).
// For closures, bit 0x100 of n_closed_over says args starts with the
// defaults pair; the low 8 bits count the cells that follow.
ox_obj_t ox_make_function_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                         const ox_obj_t *def_args);
ox_obj_t ox_make_closure_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args);
