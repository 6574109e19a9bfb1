// The type and object types. Class creation and instances build on these.
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void type_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in));
    ox_printf(print, "<class '%q'>", static_cast<qstr>(self->name));
}

static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // store and delete are not supported on native types
    }
    const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in));
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(self->name);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, print, type_print, attr, type_attr);

static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, type));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE, make_new, object_make_new,
                         locals_dict, &ox_const_empty_dict_obj);
