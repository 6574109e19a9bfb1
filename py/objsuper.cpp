// super: super(type, obj) and its attribute lookup through the bases of
// type, and the direct super-method load of the interpreter.
#include "py/argcheck.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// type must be a class and obj an instance of it or one of its subclasses
// (or such a class itself).
static void super_check(ox_obj_t type, ox_obj_t obj) {
    if (!ox_obj_is_exact_type(type, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("first argument to super() must be type"));
    }
    ox_obj_t obj_type = ox_obj_is_exact_type(obj, &ox_type_type) ? obj : OX_OBJ_FROM_PTR(ox_obj_get_type(obj));
    if (ox_obj_is_subclass(obj_type, type) != ox_const_true) {
        ox_raise_TypeError(nullptr);
    }
}

static ox_obj_t super_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The compiler supplies both arguments of the zero-argument form.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    super_check(args[0], args[1]);
    ox_obj_super_t *o = ox_obj_malloc(ox_obj_super_t, type);
    o->type = args[0];
    o->obj = args[1];
    return OX_OBJ_FROM_PTR(o);
}

static void super_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    auto self = static_cast<ox_obj_super_t *>(OX_OBJ_TO_PTR(self_in));
    ox_print_str(print, "<super: ");
    ox_obj_print_helper(print, self->type, PRINT_STR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->obj, PRINT_STR);
    ox_print_str(print, ">");
}

static void super_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // stores and deletes are not supported
    }
    auto self = static_cast<ox_obj_super_t *>(OX_OBJ_TO_PTR(self_in));
    auto type = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self->type));
    // Bound to a class (super(C, D)), the lookup is a class-level one:
    // functions come back unbound, class methods bound to that class.
    bool is_type = ox_obj_is_exact_type(self->obj, &ox_type_type);
    class_lookup_data lookup = {self->obj, attr, attr == OX_QSTR___init__ ? OX_CLASS_LOOKUP_SLOT(make_new) : 0, dest,
                                is_type};

    if (OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
        ox_obj_t parent = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, parent));
        size_t n = 1;
        ox_obj_t *items = &parent;
        if (ox_obj_is_exact_type(parent, &ox_type_tuple)) {
            ox_obj_tuple_get(parent, &n, &items);
        }
        for (size_t i = 0; i < n && dest[0] == OX_OBJ_NULL; i++) {
            if (items[i] != OX_OBJ_FROM_PTR(&ox_type_object)) {
                ox_obj_class_lookup(&lookup, static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(items[i])));
            }
        }
    }
    if (dest[0] == OX_OBJ_NULL) {
        lookup.slot_offset = 0;
        ox_obj_class_lookup(&lookup, &ox_type_object);
    }
    if (dest[0] == OX_OBJ_NULL) {
        return;
    }
    if (dest[0] == OX_OBJ_SENTINEL) {
        // The native base makes its sub-object through this initialiser.
        dest[0] = OX_OBJ_FROM_PTR(&ox_native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (is_type) {
        return;
    }
    // Properties and descriptors apply to the object the super object is
    // bound to, as on a normal lookup; the super object itself may live on
    // the C stack and must not reach user code.
    if (ox_obj_is_exact_type(dest[0], &ox_type_property)) {
        ox_obj_t prop = dest[0];
        ox_obj_t target = dest[1];
        dest[0] = dest[1] = OX_OBJ_NULL;
        dest[0] = ox_obj_property_call_getter(prop, target);
        return;
    }
    ox_obj_descriptor_get(dest, self->obj, ox_obj_get_type(self->obj));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_super, OX_QSTR_super, OX_TYPE_FLAG_NONE, make_new, super_make_new, print, super_print,
                         attr, super_attr);

void ox_load_super_method(qstr attr, ox_obj_t *dest) {
    super_check(dest[1], dest[2]);
    ox_obj_super_t super = {{&ox_type_super}, dest[1], dest[2]};
    ox_load_method(OX_OBJ_FROM_PTR(&super), attr, dest);
}
