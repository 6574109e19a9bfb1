// The staticmethod and classmethod types (records ox_obj_static_class_method_t,
// declared with the runtime): each wraps exactly one function.
#include "py/argcheck.h"
#include "py/runtime.h"

static ox_obj_t static_class_method_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_static_class_method_t *o = ox_obj_malloc(ox_obj_static_class_method_t, type);
    o->fun = args[0];
    return OX_OBJ_FROM_PTR(o);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_staticmethod, OX_QSTR_staticmethod, OX_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_classmethod, OX_QSTR_classmethod, OX_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
