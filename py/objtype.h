// User classes and their instances: the instance record, the class lookup
// through the bases, native base sub-objects, super, the subclass tests and
// the class-building function of the class statement.
#pragma once

#include "py/map.h"
#include "py/objfun.h"

// An instance of a user class: its own attributes, and when the class has a
// native base (list, Exception, a hardware class) one native sub-object that
// does the native work. Until that exists, subobj[0] holds
// ox_native_base_init_wrapper_obj as a placeholder. Instances of classes
// without a native base have no subobj word at all.
struct ox_obj_instance_t {
    ox_obj_base_t base;
    ox_map_t members;
    ox_obj_t subobj[];
};

// A user class: a type record made by type(name, bases, dict).
static inline bool ox_obj_type_is_instance_type(const ox_obj_type_t *type) {
    return (type->flags & OX_TYPE_FLAG_INSTANCE_TYPE) != 0;
}
static inline bool ox_obj_is_instance(ox_const_obj_t o) {
    return ox_obj_is_obj(o) && ox_obj_type_is_instance_type(static_cast<const ox_obj_base_t *>(o)->type);
}

// A lookup request of ox_obj_class_lookup. slot_offset is the offset of the
// slot-index byte of the type record that corresponds to the special method
// looked up (OX_CLASS_LOOKUP_SLOT(print), ...), or 0: a native class that
// has that slot answers dest[0] = OX_OBJ_SENTINEL (the native base
// implements it). dest must be empty on entry.
struct class_lookup_data {
    ox_obj_t obj;  // the instance, or the class for a class-level lookup, or NULL
    qstr attr;
    size_t slot_offset;
    ox_obj_t *dest;
    bool is_type;
};
#define OX_CLASS_LOOKUP_SLOT(s) (offsetof(ox_obj_type_t, slot_index_##s))

// Searches attr in type and its bases, depth first and left to right, with
// object left out (unless the lookup starts there). A member found is
// converted for the instance (a bound method for functions), except that a
// property is returned as is in dest[0] for the caller to apply, with
// dest[1] = the object its accessors take (the instance, or the native
// sub-object for a property of a native base).
void ox_obj_class_lookup(class_lookup_data *lookup, const ox_obj_type_t *type);
// The number of native classes reached from type (a class reached on two
// paths counts once); *last_native_base receives one of them.
size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **last_native_base);

// One slot of a type record made at run time: which slot, and its value.
struct ox_type_slot_init_t {
    ox_type_slot_id_t id;
    const void *value;
};
// Fills the slots of a type record made at run time in the order given, so
// that the n-th gets index n; the record must have room for n slots.
void ox_obj_type_init_slots(ox_obj_type_t *type, const ox_type_slot_init_t *slots, size_t n);

// Instances.
ox_obj_instance_t *ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base);
ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args);
void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);
bool ox_obj_instance_is_callable(ox_obj_t self_in);
ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);
void ox_obj_instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);
ox_obj_t ox_obj_instance_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t ox_obj_instance_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
ox_obj_t ox_obj_instance_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
int ox_obj_instance_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags);

// A member found by the class lookup for instance, in dest: when it is not
// bound (dest[1] NULL), is not a class and its class has __get__, dest[0]
// becomes member.__get__(instance, owner).
void ox_obj_descriptor_get(ox_obj_t *dest, ox_obj_t instance, const ox_obj_type_t *owner);

// Native bases. The wrapper is what super().__init__(...) reaches when the
// base is native: it makes the native sub-object from the arguments.
extern const ox_obj_fun_builtin_var_t ox_native_base_init_wrapper_obj;
// Raises NotImplementedError when native_obj is still the placeholder.
void ox_obj_assert_native_inited(ox_obj_t native_obj);
// The native sub-object of an instance whose class has a native base; it
// must exist by now (NotImplementedError otherwise).
ox_obj_t ox_obj_instance_native_subobj(ox_obj_t self_in);
// The object a native method of native_type operates on: obj itself when
// its class is native_type, the native sub-object of an instance of a user
// class derived from it, NULL otherwise.
ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type);

// super(type, obj) and the interpreter's direct super-method call: dest[1]
// holds the class and dest[2] the instance; dest[0..1] receive the method
// pair.
struct ox_obj_super_t {
    ox_obj_base_t base;
    ox_obj_t type;
    ox_obj_t obj;
};
extern const ox_obj_type_t ox_type_super;
void ox_load_super_method(qstr attr, ox_obj_t *dest);

// Subclass tests. The fast one is declared with the object protocol.
ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo);
extern const ox_obj_fun_builtin_fixed_t ox_builtin_isinstance_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_issubclass_obj;

// __build_class__(body, name, *bases): runs the class body with a fresh
// locals dict and calls the metaclass with (name, bases, dict).
extern const ox_obj_fun_builtin_var_t ox_builtin___build_class___obj;
