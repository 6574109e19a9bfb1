// The property type: its constructor, the getter/setter/deleter methods that
// copy a property with one accessor replaced, and the accessor count of the
// constant short records.
#include "py/objproperty.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Section bounds provided by the linker; weak so that a build without any
// short record still links (both bounds are then null).
extern "C" {
extern const char __start_oxprop_getter[] __attribute__((weak));
extern const char __stop_oxprop_getter[] __attribute__((weak));
extern const char __start_oxprop_getset[] __attribute__((weak));
extern const char __stop_oxprop_getset[] __attribute__((weak));
}

static bool in_region(const void *p, const char *start, const char *stop) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return start != nullptr && a >= reinterpret_cast<uintptr_t>(start) && a < reinterpret_cast<uintptr_t>(stop);
}

const ox_obj_t *ox_obj_property_get(ox_obj_t self_in, size_t *n_proxy) {
    const void *p = OX_OBJ_TO_PTR(self_in);
    if (in_region(p, __start_oxprop_getter, __stop_oxprop_getter)) {
        *n_proxy = 1;
    } else if (in_region(p, __start_oxprop_getset, __stop_oxprop_getset)) {
        *n_proxy = 2;
    } else {
        *n_proxy = 3;
    }
    // The short records share the full record's leading layout.
    return static_cast<const ox_obj_property_t *>(p)->proxy;
}

ox_obj_t ox_obj_property_call_getter(ox_obj_t self_in, ox_obj_t obj) {
    size_t n;
    const ox_obj_t *proxy = ox_obj_property_get(self_in, &n);
    if (proxy[0] == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
    }
    return ox_call_function_1(proxy[0], obj);
}

static ox_obj_t property_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_EMPTY, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_EMPTY, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_EMPTY, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_doc, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_obj_property_t *o = ox_obj_malloc(ox_obj_property_t, type);
    o->proxy[0] = vals[ARG_fget].u_obj;
    o->proxy[1] = vals[ARG_fset].u_obj;
    o->proxy[2] = vals[ARG_fdel].u_obj;
    // The doc string is accepted and dropped.
    return OX_OBJ_FROM_PTR(o);
}

// A new full property with the accessors of self and accessor i replaced.
static ox_obj_t property_copy_replacing(ox_obj_t self_in, size_t i, ox_obj_t fun) {
    size_t n;
    const ox_obj_t *proxy = ox_obj_property_get(self_in, &n);
    ox_obj_property_t *o = ox_obj_malloc(ox_obj_property_t, &ox_type_property);
    for (size_t k = 0; k < 3; k++) {
        o->proxy[k] = k < n ? proxy[k] : ox_const_none;
    }
    o->proxy[i] = fun;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t property_getter(ox_obj_t self_in, ox_obj_t fun) { return property_copy_replacing(self_in, 0, fun); }
static ox_obj_t property_setter(ox_obj_t self_in, ox_obj_t fun) { return property_copy_replacing(self_in, 1, fun); }
static ox_obj_t property_deleter(ox_obj_t self_in, ox_obj_t fun) { return property_copy_replacing(self_in, 2, fun); }
static OX_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
static OX_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
static OX_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const ox_rom_map_elem_t property_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_getter), OX_ROM_PTR(&property_getter_obj)},
    {OX_ROM_QSTR(OX_QSTR_setter), OX_ROM_PTR(&property_setter_obj)},
    {OX_ROM_QSTR(OX_QSTR_deleter), OX_ROM_PTR(&property_deleter_obj)},
};
static OX_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_property, OX_QSTR_property, OX_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);
