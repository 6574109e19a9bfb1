// The object type: object() makes a bare object; its methods __init__,
// __new__, __setattr__ and __delattr__ are what user classes reach through
// super() or by naming object explicitly.
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Calling the type allocates nothing but an object header, whereas the methods in the locals table
// work on instances of user classes. The attribute methods share one path: members_of checks the
// object and interns the name, then a single map lookup stores or removes the entry. They touch
// the instance's own map directly, so properties and class attributes are not consulted.
static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, type));
}

// Takes self alone, so a super().__init__() call that reaches it succeeds and changes nothing.
static ox_obj_t object___init__(ox_obj_t) { return ox_const_none; }
static OX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static ox_obj_t object___new__(ox_obj_t cls) {
    // The exact-type test must come first, since the second test reads cls as a type record.
    if (!ox_obj_is_exact_type(cls, &ox_type_type) ||
        !ox_obj_type_is_instance_type(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(cls)))) {
        ox_raise_TypeError(OX_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const ox_obj_type_t *native_base;
    return OX_OBJ_FROM_PTR(ox_obj_new_instance(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(cls)), &native_base));
}
static OX_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
// The staticmethod wrapper keeps lookup from binding a self, so object.__new__(C) passes C as cls.
static const ox_obj_static_class_method_t object___new___obj = {{&ox_type_staticmethod},
                                                                OX_OBJ_FROM_PTR(&object___new___fun_obj)};

// The members map of self, which must be an instance of a user class; the
// name must be a string and is interned into *attr.
static ox_map_t *members_of(ox_obj_t self_in, ox_obj_t *attr) {
    if (!ox_obj_is_instance(self_in)) {
        ox_raise_TypeError(OX_ERROR_TEXT("arg must be user-type"));
    }
    if (!ox_obj_is_str(*attr)) {
        ox_raise_TypeError(nullptr);
    }
    *attr = OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(*attr));
    // Points into the instance itself, so changes made through the map alter the object.
    return &static_cast<ox_obj_instance_t *>(OX_OBJ_TO_PTR(self_in))->members;
}

static ox_obj_t object___setattr__(ox_obj_t self_in, ox_obj_t attr, ox_obj_t value) {
    ox_map_t *members = members_of(self_in, &attr);
    // The lookup yields the existing or newly added slot: setting x to 1, then 2, leaves one entry
    // holding 2.
    ox_map_lookup(members, attr, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ox_obj_t object___delattr__(ox_obj_t self_in, ox_obj_t attr) {
    ox_map_t *members = members_of(self_in, &attr);
    // A name found only on the class also raises here, as does deleting the same name twice.
    if (ox_map_lookup(members, attr, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ox_rom_map_elem_t object_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___init__), OX_ROM_PTR(&object___init___obj)},
    {OX_ROM_QSTR(OX_QSTR___new__), OX_ROM_PTR(&object___new___obj)},
    {OX_ROM_QSTR(OX_QSTR___setattr__), OX_ROM_PTR(&object___setattr___obj)},
    {OX_ROM_QSTR(OX_QSTR___delattr__), OX_ROM_PTR(&object___delattr___obj)},
};
static OX_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE, make_new, object_make_new, locals_dict,
                         &object_locals_dict);
