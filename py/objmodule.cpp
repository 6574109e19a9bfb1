// Module objects: attribute access through the module's globals dict (with
// the builtins override dict and the sys attribute hook for fixed dicts),
// printing, creation with registration in sys.modules, and the generic hook
// for attributes kept in RAM.
#include "py/objmodule.h"

#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// The value stored under name in a module dict, or NULL.
static ox_obj_t dict_lookup(ox_obj_dict_t *dict, qstr name) {
    ox_map_elem_t *elem = ox_map_lookup_cached(&dict->map, OX_OBJ_NEW_QSTR(name));
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

static void module_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_obj_dict_t *globals = ox_obj_module_get_globals(self_in);
    ox_obj_t name = dict_lookup(globals, OX_QSTR___name__);
    ox_obj_t file = dict_lookup(globals, OX_QSTR___file__);
    const char *name_str = name != OX_OBJ_NULL && ox_obj_is_str(name) ? ox_obj_str_get_str(name) : "";
    if (file != OX_OBJ_NULL && ox_obj_is_str(file)) {
        ox_printf(print, "<module '%s' from '%s'>", name_str, ox_obj_str_get_str(file));
    } else {
        ox_printf(print, "<module '%s'>", name_str);
    }
}

static void module_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_dict_t *globals = ox_obj_module_get_globals(self_in);
    if (dest[0] == OX_OBJ_NULL) {
        // What was assigned into builtins is what reading it back gives.
        ox_obj_t value = OX_OBJ_NULL;
        if (globals == ox_module_builtins.globals && OX_STATE_VM(ox_module_builtins_override_dict) != nullptr) {
            value = dict_lookup(OX_STATE_VM(ox_module_builtins_override_dict), attr);
        }
        if (value == OX_OBJ_NULL) {
            value = dict_lookup(globals, attr);
        }
        if (value != OX_OBJ_NULL) {
            dest[0] = value;
        } else if (attr == OX_QSTR___dict__) {
            dest[0] = OX_OBJ_FROM_PTR(globals);
        } else if (attr != OX_QSTR___getattr__) {
            // A module-level __getattr__ answers names the dict lacks.
            ox_obj_t getattr = dict_lookup(globals, OX_QSTR___getattr__);
            if (getattr != OX_OBJ_NULL) {
                dest[0] = ox_call_function_1(getattr, OX_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        if (globals == ox_module_sys.globals) {
            ox_module_sys_attr(self_in, attr, dest);
        }
        return;
    }
    ox_map_t *map = &globals->map;
    if (map->is_fixed) {
        // A built-in module's dict is read-only. sys keeps some attributes in
        // RAM; names assigned into builtins go to the override dict, which
        // global lookup consults first.
        if (globals == ox_module_sys.globals) {
            ox_module_sys_attr(self_in, attr, dest);
            return;
        }
        if (globals != ox_module_builtins.globals) {
            return;  // not stored: the runtime reports the attribute error
        }
        if (OX_STATE_VM(ox_module_builtins_override_dict) == nullptr) {
            if (dest[1] == OX_OBJ_NULL) {
                return;
            }
            OX_STATE_VM(ox_module_builtins_override_dict) =
                static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(1)));
        }
        map = &OX_STATE_VM(ox_module_builtins_override_dict)->map;
    }
    if (dest[1] == OX_OBJ_NULL) {
        if (ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            return;  // no such attribute to delete
        }
    } else {
        ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    }
    dest[0] = OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_module, OX_QSTR_module, OX_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

ox_obj_t ox_obj_new_module(qstr module_name) {
    ox_map_t *modules = &OX_STATE_VM(ox_loaded_modules_dict).map;
    ox_map_elem_t *elem = ox_map_lookup(modules, OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ox_obj_module_t *o = ox_obj_malloc(ox_obj_module_t, &ox_type_module);
    o->globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(1)));
    ox_obj_dict_store(OX_OBJ_FROM_PTR(o->globals), OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(module_name));
    ox_map_lookup(modules, OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_FROM_PTR(o);
    return OX_OBJ_FROM_PTR(o);
}

void ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; i++) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == OX_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != OX_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = OX_OBJ_NULL;
        }
        // A delete leaves dest[0] set: the runtime reports it, and the slot
        // never holds NULL for a later load to hand out.
        return;
    }
}
