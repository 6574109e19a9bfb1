// Ellipsis and NotImplemented: constant records that print their name.
#include "py/obj.h"
#include "py/oxprint.h"

// Prints two constant objects through one shared type: the print slot writes the name stored in
// the object it is given, so neither Ellipsis nor NotImplemented needs code of its own.
static void singleton_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_singleton_t *self = static_cast<const ox_obj_singleton_t *>(OX_OBJ_TO_PTR(self_in));
    ox_printf(print, "%q", self->name);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_singleton, OX_QSTR_Ellipsis, OX_TYPE_FLAG_NONE, print, singleton_print);

const ox_obj_singleton_t ox_const_ellipsis_obj = {{&ox_type_singleton}, OX_QSTR_Ellipsis};
const ox_obj_singleton_t ox_const_notimplemented_obj = {{&ox_type_singleton}, OX_QSTR_NotImplemented};
