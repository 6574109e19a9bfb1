// Cells: the boxes that hold variables shared between a function and the
// closures defined in it.
#pragma once

#include "py/obj.h"

struct ox_obj_cell_t {
    ox_obj_base_t base;
    ox_obj_t obj;  // the contents; null while unbound
};

extern const ox_obj_type_t ox_type_cell;

ox_obj_t ox_obj_new_cell(ox_obj_t obj);
static inline ox_obj_t ox_obj_cell_get(ox_obj_t self_in) {
    return static_cast<ox_obj_cell_t *>(OX_OBJ_TO_PTR(self_in))->obj;
}
static inline void ox_obj_cell_set(ox_obj_t self_in, ox_obj_t obj) {
    static_cast<ox_obj_cell_t *>(OX_OBJ_TO_PTR(self_in))->obj = obj;
}
