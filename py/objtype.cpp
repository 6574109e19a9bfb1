// The type and object types. Class creation and instances build on these.
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void type_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in));
    ox_printf(print, "<class '%q'>", static_cast<qstr>(self->name));
}

// The lookup of a name on a class: its locals dict, then its bases depth
// first and left to right (object's locals only when the lookup starts
// there). A member found is converted for the class the lookup started
// from, with no instance: native methods come back as checked functions,
// class methods bound to the class, static methods unwrapped.
static void class_lookup(const ox_obj_type_t *start, const ox_obj_type_t *type, qstr attr, ox_obj_t *dest) {
    for (;;) {
        if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            auto locals = static_cast<ox_obj_dict_t *>(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict)));
            ox_map_elem_t *elem = ox_map_lookup(&locals->map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
            if (elem != nullptr) {
                ox_convert_member_lookup(OX_OBJ_NULL, start, elem->value, dest);
                return;
            }
        }
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        ox_const_obj_t parent = OX_OBJ_TYPE_GET_SLOT_RAW(type, parent);
        if (ox_obj_is_exact_type(parent, &ox_type_tuple)) {
            auto parents = static_cast<const ox_obj_tuple_t *>(parent);
            if (parents->len == 0) {
                return;
            }
            for (size_t i = 0; i + 1 < parents->len; i++) {
                if (parents->items[i] != OX_OBJ_FROM_PTR(&ox_type_object)) {
                    class_lookup(start, static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(parents->items[i])), attr,
                                 dest);
                    if (dest[0] != OX_OBJ_NULL) {
                        return;
                    }
                }
            }
            parent = parents->items[parents->len - 1];
        }
        if (parent == &ox_type_object) {
            return;
        }
        type = static_cast<const ox_obj_type_t *>(parent);
    }
}

bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!ox_obj_is_exact_type(object, &ox_type_type)) {
            return false;
        }
        const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(object);
        if (!OX_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        ox_const_obj_t parent = OX_OBJ_TYPE_GET_SLOT_RAW(self, parent);
        if (ox_obj_is_exact_type(parent, &ox_type_tuple)) {
            auto parents = static_cast<const ox_obj_tuple_t *>(parent);
            if (parents->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < parents->len; i++) {
                if (ox_obj_is_subclass_fast(parents->items[i], classinfo)) {
                    return true;
                }
            }
            parent = parents->items[parents->len - 1];
        }
        object = parent;
    }
}

static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // store and delete are not supported on native types
    }
    const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in));
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(self->name);
        return;
    }
    class_lookup(self, self, attr, dest);
}

// Calling a class: its make_new slot makes the instance.
static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *self = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in));
    if (!OX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't create '%q' instances"), static_cast<qstr>(self->name));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// type(x) gives the class of x; type(name, bases, dict) makes a class.
static ox_obj_t type_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    switch (n_args) {
        case 1:
            return OX_OBJ_FROM_PTR(ox_obj_get_type(args[0]));
        case 3:
            // Building a class from name, bases and dict comes with the
            // class machinery.
            ox_raise_NotImplementedError(nullptr);
        default:
            ox_raise_TypeError(OX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, type));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE, make_new, object_make_new,
                         locals_dict, &ox_const_empty_dict_obj);
