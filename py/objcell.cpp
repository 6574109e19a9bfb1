// Cells: a variable's box, with no behaviour of its own (the type has the
// empty name and no slots).
#include "py/objcell.h"

OX_DEFINE_CONST_OBJ_TYPE(ox_type_cell, OX_QSTR_EMPTY, OX_TYPE_FLAG_NONE);

ox_obj_t ox_obj_new_cell(ox_obj_t obj) {
    ox_obj_cell_t *o = ox_obj_malloc(ox_obj_cell_t, &ox_type_cell);
    o->obj = obj;
    return OX_OBJ_FROM_PTR(o);
}
