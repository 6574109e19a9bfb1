// The None object: an immediate word whose type prints "None" ("null" in JSON).
#include "py/obj.h"
#include "py/oxprint.h"

static void none_print(const ox_print_t *print, ox_obj_t, ox_print_kind_t kind) {
    ox_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_NoneType, OX_QSTR_NoneType, OX_TYPE_FLAG_PRINT_JSON, print, none_print);
