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
