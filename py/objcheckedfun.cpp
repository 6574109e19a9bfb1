// Checked functions: a native method taken from its class rather than from
// an instance. Calling one checks that the first argument (the self the
// method expects) has exactly the class's type.
#include "py/runtime.h"

static ox_obj_t checked_fun_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<ox_obj_checked_fun_t *>(OX_OBJ_TO_PTR(self_in));
    if (n_args > 0) {
        const ox_obj_type_t *arg0_type = ox_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q, not %q"),
                              static_cast<qstr>(OX_QSTR_self), static_cast<qstr>(self->type->name),
                              static_cast<qstr>(arg0_type->name));
        }
    }
    return ox_call_function_n_kw(self->fun, n_args, n_kw, args);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_checked_fun, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF | OX_TYPE_FLAG_BUILTIN_FUN,
                         call, checked_fun_call);

ox_obj_t ox_obj_new_checked_fun(const ox_obj_type_t *type, ox_obj_t fun) {
    ox_obj_checked_fun_t *o = ox_obj_malloc(ox_obj_checked_fun_t, &ox_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return OX_OBJ_FROM_PTR(o);
}
