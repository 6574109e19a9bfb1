// Native built-in function objects: fixed arity (0 to 3 arguments) and
// variable arity with a signature word.
#pragma once

#include "py/argcheck.h"

extern const ox_obj_type_t ox_type_fun_builtin_0;
extern const ox_obj_type_t ox_type_fun_builtin_1;
extern const ox_obj_type_t ox_type_fun_builtin_2;
extern const ox_obj_type_t ox_type_fun_builtin_3;
extern const ox_obj_type_t ox_type_fun_builtin_var;

typedef ox_obj_t (*ox_fun_0_t)();
typedef ox_obj_t (*ox_fun_2_t)(ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_3_t)(ox_obj_t, ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_var_t)(size_t n, const ox_obj_t *args);
typedef ox_obj_t (*ox_fun_kw_t)(size_t n, const ox_obj_t *args, ox_map_t *kw_args);

struct ox_obj_fun_builtin_fixed_t {
    ox_obj_base_t base;
    union {
        ox_fun_0_t _0;
        ox_fun_1_t _1;
        ox_fun_2_t _2;
        ox_fun_3_t _3;
    } fun;
};

struct ox_obj_fun_builtin_var_t {
    ox_obj_base_t base;
    uint32_t sig;  // OX_OBJ_FUN_MAKE_SIG
    union {
        ox_fun_var_t var;
        ox_fun_kw_t kw;
    } fun;
};

#define OX_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_0}, {._0 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_1}, {._1 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_2}, {._2 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_3}, {._3 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG(n_args_min, OX_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG(n_args_min, OX_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// ---- Bytecode functions ------------------------------------------------------
// A function made from a raw code of the bytecode kind: the code block and
// the module context (globals, qstr and constant tables) it runs in, and
// its default values: first the positional defaults in order, then, when
// the code has keyword-only defaults (OX_SCOPE_FLAG_DEFKWARGS), their dict.
struct ox_module_context_t;
struct ox_raw_code_t;

struct ox_obj_fun_bc_t {
    ox_obj_base_t base;
    const ox_module_context_t *context;
    const ox_raw_code_t *const *child_table;
    const byte *bytecode;
    ox_obj_t extra_args[];
};

extern const ox_obj_type_t ox_type_fun_bc;
// The call of a bytecode function (ox_type_fun_bc's call), which the
// interpreter makes directly.
ox_obj_t ox_obj_fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);
// The wraps of generator and coroutine code: calling one makes an instance.
extern const ox_obj_type_t ox_type_gen_wrap;
extern const ox_obj_type_t ox_type_coro_wrap;

// def_args is null or the pair (positional defaults tuple or null, keyword
// defaults dict or null).
ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const byte *bytecode, const ox_module_context_t *context,
                           const ox_raw_code_t *const *child_table);
// The function's name, from its prelude through the module's qstr table.
qstr ox_obj_fun_bc_get_name(const ox_obj_fun_bc_t *fun);
// True for functions, generator wraps and coroutine wraps.
bool ox_obj_is_fun_bc(ox_const_obj_t o);

// Argument binding: n_args positional values then n_kw (qstr name, value)
// pairs of args into the slots of code_state (whose fun_bc and n_state are
// set), which then starts at the first instruction.
struct ox_code_state_t;
void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args);
// The print and attribute slots of functions, shared by the generator and
// coroutine wraps.
void ox_obj_fun_bc_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_fun_bc_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
