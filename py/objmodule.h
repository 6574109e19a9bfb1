// Module objects: a header and the module's globals dict.
#pragma once

#include "py/objdict.h"

struct ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
};

extern const ox_obj_type_t ox_type_module;

// The module registered in sys.modules under name, or a new module with a
// dict holding __name__, registered there at once.
ox_obj_t ox_obj_new_module(qstr module_name);
static inline ox_obj_dict_t *ox_obj_module_get_globals(ox_obj_t module) {
    return static_cast<ox_obj_module_t *>(OX_OBJ_TO_PTR(module))->globals;
}

// The traceback module.
extern const ox_obj_module_t ox_module_traceback;
