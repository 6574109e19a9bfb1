// Enumeration values of the hardware modules (see fw_enum.h).
#include "shared-bindings/util/fw_enum.h"

#include "py/objdict.h"
#include "py/oxprint.h"

ox_obj_t fw_enum_find(const ox_obj_type_t *type, int value) {
    const ox_obj_dict_t *locals = static_cast<const ox_obj_dict_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict));
    const ox_map_t *map = &locals->map;
    for (size_t i = 0; i < map->alloc; i++) {
        ox_obj_t v = map->table[i].value;
        if (ox_obj_is_exact_type(v, type) && static_cast<const fw_enum_obj_t *>(OX_OBJ_TO_PTR(v))->value == value) {
            return v;
        }
    }
    return ox_const_none;
}

int fw_enum_value(ox_obj_t member) { return static_cast<const fw_enum_obj_t *>(OX_OBJ_TO_PTR(member))->value; }

void fw_enum_print_helper(qstr module, const ox_print_t *print, ox_obj_t self) {
    const fw_enum_obj_t *e = static_cast<const fw_enum_obj_t *>(OX_OBJ_TO_PTR(self));
    ox_printf(print, "%q.%q.%q", module, static_cast<qstr>(e->base.type->name), static_cast<qstr>(e->name));
}
