// Native built-in function objects and their call slots.
#include "py/objfun.h"

#include "py/runtime.h"

// Calling a native function object goes through the call slot of its type, which checks the
// argument counts and then calls the C++ function pointer stored in the object. The fixed slots
// require an exact count and refuse keywords, then unpack the array into plain parameters. The
// variable slot takes its limits from the signature word in the object and passes the array on.
// The type decides which union member is read, so object and type must be paired as the defining
// macros do.
static ox_obj_t fun_builtin_0_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *) {
    auto self = static_cast<const ox_obj_fun_builtin_fixed_t *>(OX_OBJ_TO_PTR(self_in));
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return self->fun._0();
}

static ox_obj_t fun_builtin_1_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<const ox_obj_fun_builtin_fixed_t *>(OX_OBJ_TO_PTR(self_in));
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    return self->fun._1(args[0]);
}

static ox_obj_t fun_builtin_2_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<const ox_obj_fun_builtin_fixed_t *>(OX_OBJ_TO_PTR(self_in));
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    return self->fun._2(args[0], args[1]);
}

static ox_obj_t fun_builtin_3_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<const ox_obj_fun_builtin_fixed_t *>(OX_OBJ_TO_PTR(self_in));
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(3, 3, false));
    return self->fun._3(args[0], args[1], args[2]);
}

static ox_obj_t fun_builtin_var_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<const ox_obj_fun_builtin_var_t *>(OX_OBJ_TO_PTR(self_in));
    ox_arg_check_num_sig(n_args, n_kw, self->sig);
    // The low bit of the signature marks a function that takes keywords, and so tells which union
    // member was filled in.
    if (self->sig & 1) {
        ox_map_t kw_args;
        // The keyword pairs lie directly behind the positional values: with n_args 2 and n_kw 1,
        // the name is args[2] and its value args[3].
        ox_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define OX_DEFINE_FUN_BUILTIN_TYPE(name, call_fun) \
    OX_DEFINE_CONST_OBJ_TYPE(name, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF | OX_TYPE_FLAG_BUILTIN_FUN, call, call_fun)

OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_0, fun_builtin_0_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_1, fun_builtin_1_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_2, fun_builtin_2_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_3, fun_builtin_3_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_var, fun_builtin_var_call);

OX_DEFINE_CONST_FUN_OBJ_1(ox_identity_obj, ox_identity);
