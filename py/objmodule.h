// Module objects: a header and the module's globals dict; the tables of
// modules built into the firmware, and the built-in modules themselves.
#pragma once

#include "py/objdict.h"

struct ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
};

extern const ox_obj_type_t ox_type_module;

// A row of a built-in module's (or the built-in namespace's) constant
// table: an interned name and the object it names.
#define OX_MODULE_MEMBER(name_qstr, obj) {OX_ROM_QSTR(name_qstr), OX_ROM_PTR(&(obj))}

// A built-in module over its constant table: a fixed dict and the module
// record that holds it.
#define OX_DEFINE_CONST_MODULE(module_name, table_name)               \
    static OX_DEFINE_CONST_DICT(module_name##_globals, table_name); \
    const ox_obj_module_t module_name = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&module_name##_globals)}

// The module registered in sys.modules under name, or a new module with a
// dict holding __name__, registered there at once.
ox_obj_t ox_obj_new_module(qstr module_name);
static inline ox_obj_dict_t *ox_obj_module_get_globals(ox_obj_t module) {
    return static_cast<ox_obj_module_t *>(OX_OBJ_TO_PTR(module))->globals;
}
// True for a module whose dict is a fixed table in the firmware.
static inline bool ox_obj_module_is_builtin(ox_obj_t module) {
    return ox_obj_module_get_globals(module)->map.is_fixed;
}

// The tables of built-in modules: non-extensible ones always come from the
// firmware; extensible ones only when no file of that name is found.
extern const ox_map_t ox_builtin_module_map;
extern const ox_map_t ox_builtin_extensible_module_map;

// The module of that name in the chosen table, after running its __init__
// member (if any); `usys` names sys. NULL when there is none.
ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible);

// Attribute hook for modules that keep some attributes in RAM: keys is a
// zero-terminated list of names and values the parallel slots. Loading
// fills dest[0] from the slot; storing (dest[0] == SENTINEL, dest[1] the
// value) replaces the slot and clears dest[0] to report success. Deleting
// is refused.
void ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *values);

// The sys module's attribute hook (sys.path lives in the VM state).
void ox_module_sys_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);

// The built-in modules.
extern const ox_obj_module_t ox_module_builtins;
extern const ox_obj_module_t ox_module_sys;
extern const ox_obj_module_t ox_module_gc;
extern const ox_obj_module_t ox_module_oxbow;
extern const ox_obj_module_t ox_module_future;
extern const ox_obj_module_t ox_module_traceback;
extern const ox_obj_module_t ox_module_collections;
extern const ox_obj_module_t ox_module_re;
extern const ox_obj_module_t ox_module_rainbowio;
extern const ox_obj_module_t ox_module_random;
extern const ox_obj_module_t ox_module_aesio;
extern const ox_obj_module_t ox_module_binascii;
extern const ox_obj_module_t ox_module_math;
extern const ox_obj_module_t ox_module_codeop;
extern const ox_obj_module_t ox_module_getpass;
extern const ox_obj_module_t ox_module_locale;
extern const ox_obj_module_t ox_module_zlib;
extern const ox_obj_module_t ox_module_atexit;
extern const ox_obj_module_t ox_module_warnings;
