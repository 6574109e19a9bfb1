// Instances of user classes: creation with __new__ and __init__, attribute
// load, store and delete (members, properties, descriptors, __getattr__,
// __setattr__, __delattr__), the special methods behind the slots of user
// classes, and the native sub-object of classes with a native base.
#include <cstring>

#include "py/objboundmeth.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

#define PLACEHOLDER (OX_OBJ_FROM_PTR(&ox_native_base_init_wrapper_obj))

static ox_obj_instance_t *as_instance(ox_obj_t o) { return static_cast<ox_obj_instance_t *>(OX_OBJ_TO_PTR(o)); }

// Calls a method pair found by the class lookup: (function, self) is called
// with self in front, (function, NULL) with the arguments alone.
static ox_obj_t call_member(const ox_obj_t *member, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (member[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return ox_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

// Looks attr up through the class of the instance; member[0..1] receive the
// answer (NULL when none, OX_OBJ_SENTINEL when the native base implements
// the slot at slot_offset).
static void lookup_member(ox_obj_t self_in, qstr attr, size_t slot_offset, ox_obj_t *member) {
    member[0] = OX_OBJ_NULL;
    member[1] = OX_OBJ_NULL;
    class_lookup_data lookup = {self_in, attr, slot_offset, member, false};
    ox_obj_class_lookup(&lookup, ox_obj_get_type(self_in));
}

// ---- Native bases ----------------------------------------------------------

void ox_obj_assert_native_inited(ox_obj_t native_obj) {
    if (native_obj == PLACEHOLDER) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

ox_obj_t ox_obj_instance_native_subobj(ox_obj_t self_in) {
    ox_obj_t sub = as_instance(self_in)->subobj[0];
    ox_obj_assert_native_inited(sub);
    return sub;
}

ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if (!ox_obj_type_is_instance_type(type) || !ox_obj_is_subclass_fast(type, native_type)) {
        return OX_OBJ_NULL;
    }
    return as_instance(obj)->subobj[0];
}

// super().__init__(...) of a class with a native base: the native base's
// constructor makes the sub-object from the arguments after self.
static ox_obj_t native_base_init_wrapper(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_obj_t self_in = args[0];
    const ox_obj_type_t *native_base = nullptr;
    // Only an instance of a class with a native base has a sub-object to
    // fill (reached with a class or another object it would write into a
    // record that has no such field).
    if (!ox_obj_is_instance(self_in) || ox_obj_instance_count_native_bases(ox_obj_get_type(self_in), &native_base) == 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("arg must be user-type"));
    }
    size_t n_pos = n_args - 1;
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    size_t n_words = ox_checked_size_add(n_pos, ox_checked_size_mul(2, n_kw));
    ox_obj_t *args2 = m_new(ox_obj_t, n_words > 0 ? n_words : 1);
    memcpy(args2, args + 1, n_pos * sizeof(ox_obj_t));
    size_t k = n_pos;
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc && k + 2 <= n_words; i++) {
        if (ox_map_slot_is_filled(kw_args, i)) {
            args2[k++] = kw_args->table[i].key;
            args2[k++] = kw_args->table[i].value;
        }
    }
    ox_obj_t sub = OX_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_pos, (k - n_pos) / 2, args2);
    as_instance(self_in)->subobj[0] = sub;
    m_del(ox_obj_t, args2, n_words);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// ---- Creation --------------------------------------------------------------

ox_obj_instance_t *ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base) {
    size_t num_native_bases = ox_obj_instance_count_native_bases(cls, native_base);
    ox_assert(num_native_bases < 2);
    auto o = static_cast<ox_obj_instance_t *>(
        ox_obj_malloc_var_helper(sizeof(ox_obj_instance_t), sizeof(ox_obj_t), num_native_bases, cls));
    ox_map_init(&o->members, 0);
    if (num_native_bases > 0) {
        o->subobj[0] = PLACEHOLDER;
    }
    return o;
}

ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_assert(ox_obj_type_is_instance_type(self));
    ox_obj_t self_obj = OX_OBJ_FROM_PTR(self);

    // __new__ (a static method by now) makes the object when the class or a
    // user base defines one; the native base's constructor does not count.
    ox_obj_t member[2];
    member[0] = member[1] = OX_OBJ_NULL;
    class_lookup_data lookup = {OX_OBJ_NULL, OX_QSTR___new__, OX_CLASS_LOOKUP_SLOT(make_new), member, false};
    ox_obj_class_lookup(&lookup, self);
    const ox_obj_type_t *native_base = nullptr;
    ox_obj_t new_obj;
    if (member[0] == OX_OBJ_NULL || member[0] == OX_OBJ_SENTINEL) {
        new_obj = OX_OBJ_FROM_PTR(ox_obj_new_instance(self, &native_base));
    } else {
        new_obj = ox_call_method_self_n_kw(member[0], self_obj, n_args, n_kw, args);
        if (ox_obj_get_type(new_obj) != self) {
            // Something else than an instance of this class: no __init__.
            return new_obj;
        }
        ox_obj_instance_count_native_bases(self, &native_base);
    }

    lookup_member(new_obj, OX_QSTR___init__, 0, member);
    if (member[0] != OX_OBJ_NULL) {
        ox_obj_t ret = call_member(member, n_args, n_kw, args);
        if (ret != ox_const_none) {
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("__init__() should return None, not '%s'"),
                              ox_obj_get_type_str(ret));
        }
    }

    // __init__ did not call the native base's initialiser: make the native
    // sub-object now from the same arguments.
    if (native_base != nullptr && as_instance(new_obj)->subobj[0] == PLACEHOLDER) {
        as_instance(new_obj)->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return new_obj;
}

// ---- Attributes ------------------------------------------------------------

// Descriptor methods are those of a member's class; a member that is itself
// a class is never a descriptor, whatever methods it defines.
static bool is_class(ox_obj_t member) { return ox_obj_is_exact_type(member, &ox_type_type); }

void ox_obj_descriptor_get(ox_obj_t *dest, ox_obj_t instance, const ox_obj_type_t *owner) {
    if (dest[1] != OX_OBJ_NULL || is_class(dest[0])) {
        return;  // a bound method, or a class
    }
    ox_obj_t get[4];
    ox_load_method_maybe(dest[0], OX_QSTR___get__, get);
    if (get[0] != OX_OBJ_NULL) {
        get[2] = instance;
        get[3] = OX_OBJ_FROM_PTR(owner);
        dest[0] = ox_call_method_n_kw(2, 0, get);
    }
}

// Names that __getattr__ is never asked for.
static bool never_via_getattr(qstr attr) {
    return attr == OX_QSTR___getattr__ || attr == OX_QSTR___get__ || attr == OX_QSTR___set__ ||
           attr == OX_QSTR___delete__ || attr == OX_QSTR___set_name__ || attr == OX_QSTR___setattr__ ||
           attr == OX_QSTR___delattr__;
}

static ox_obj_t members_snapshot(ox_obj_instance_t *self) {
    ox_obj_t d = ox_obj_new_dict(self->members.used);
    // The table is read afresh after each store: a store may allocate, and
    // an allocation may run code that changes the instance.
    for (size_t i = 0; i < self->members.alloc; i++) {
        if (ox_map_slot_is_filled(&self->members, i)) {
            ox_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
        }
    }
    ox_obj_dict_get_map(d)->is_fixed = 1;
    return d;
}

static void instance_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = as_instance(self_in);
    ox_map_elem_t *elem = ox_map_lookup_cached(&self->members, OX_OBJ_NEW_QSTR(attr));
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OX_QSTR___dict__) {
        dest[0] = members_snapshot(self);
        return;
    }
    const ox_obj_type_t *type = self->base.type;
    class_lookup_data lookup = {self_in, attr, 0, dest, false};
    ox_obj_class_lookup(&lookup, type);
    ox_obj_t member = dest[0];
    if (member != OX_OBJ_NULL) {
        bool special = (type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) != 0;
        if (ox_obj_is_exact_type(member, &ox_type_property)) {
            ox_obj_t target = dest[1];
            dest[1] = OX_OBJ_NULL;
            if (special) {
                dest[0] = ox_obj_property_call_getter(member, target);
            }
        } else if (special) {
            ox_obj_descriptor_get(dest, self_in, type);
        }
        return;
    }
    if (never_via_getattr(attr)) {
        return;
    }
    ox_obj_t getattr[3];
    lookup_member(self_in, OX_QSTR___getattr__, 0, getattr);
    if (getattr[0] != OX_OBJ_NULL) {
        // A __getattr__ that asks itself for missing names recurses here.
        ox_cstack_check();
        getattr[2] = OX_OBJ_NEW_QSTR(attr);
        dest[0] = ox_call_method_n_kw(1, 0, getattr);
        dest[1] = OX_OBJ_NULL;
    }
}

// Calls self.name(args) when the class (not object) defines name; false
// when it does not.
static bool call_if_defined(ox_obj_t self_in, qstr name, size_t n_args, const ox_obj_t *args) {
    ox_obj_t meth[2];
    lookup_member(self_in, name, 0, meth);
    if (meth[0] == OX_OBJ_NULL) {
        return false;
    }
    call_member(meth, n_args, 0, args);
    return true;
}

static bool is_exception_record_attr(qstr attr) {
    return attr == OX_QSTR___cause__ || attr == OX_QSTR___context__ || attr == OX_QSTR___traceback__ ||
           attr == OX_QSTR___suppress_context__;
}

static void instance_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = as_instance(self_in);
    ox_obj_t value = dest[1];
    bool is_store = value != OX_OBJ_NULL;
    if (self->base.type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        ox_obj_t member[2];
        lookup_member(self_in, attr, 0, member);
        if (member[0] != OX_OBJ_NULL && ox_obj_is_exact_type(member[0], &ox_type_property)) {
            size_t n;
            const ox_obj_t *proxy = ox_obj_property_get(member[0], &n);
            if (is_store) {
                if (n > 1 && proxy[1] != ox_const_none) {
                    ox_call_function_2(proxy[1], member[1], value);
                    dest[0] = OX_OBJ_NULL;
                }
            } else if (n > 2 && proxy[2] != ox_const_none) {
                ox_call_function_1(proxy[2], member[1]);
                dest[0] = OX_OBJ_NULL;
            }
            return;
        }
        if (member[0] != OX_OBJ_NULL && member[0] != OX_OBJ_SENTINEL && !is_class(member[0])) {
            ox_obj_t meth[4];
            ox_load_method_maybe(member[0], is_store ? OX_QSTR___set__ : OX_QSTR___delete__, meth);
            if (meth[0] != OX_OBJ_NULL) {
                meth[2] = self_in;
                meth[3] = value;
                ox_call_method_n_kw(is_store ? 2 : 1, 0, meth);
                dest[0] = OX_OBJ_NULL;
                return;
            }
        }
        ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(attr), value};
        if (call_if_defined(self_in, is_store ? OX_QSTR___setattr__ : OX_QSTR___delattr__, is_store ? 2 : 1, args)) {
            dest[0] = OX_OBJ_NULL;
            return;
        }
    }
    // The chaining attributes of an exception live in its native record,
    // where raising, printing and the suppress flag read them.
    if (is_store && is_exception_record_attr(attr) && ox_obj_is_exception_instance(self_in)) {
        ox_obj_exception_attr(self_in, attr, dest);
        return;
    }
    if (is_store) {
        ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = OX_OBJ_NULL;
    } else if (ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        dest[0] = OX_OBJ_NULL;
    }
}

void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// ---- Special methods -------------------------------------------------------

void ox_obj_instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_t member[2];
    // __str__ serves the str kind only; every other kind (the message form
    // of an exception too) asks for __repr__.
    lookup_member(self_in, kind == PRINT_STR ? OX_QSTR___str__ : OX_QSTR___repr__, OX_CLASS_LOOKUP_SLOT(print),
                  member);
    if (member[0] == OX_OBJ_NULL && kind == PRINT_STR) {
        lookup_member(self_in, OX_QSTR___repr__, OX_CLASS_LOOKUP_SLOT(print), member);
    }
    if (member[0] == OX_OBJ_SENTINEL && as_instance(self_in)->subobj[0] != PLACEHOLDER) {
        ox_obj_t sub = as_instance(self_in)->subobj[0];
        if (ox_obj_is_native_exception_instance(sub)) {
            // The exception printer leaves the class name to us.
            if (kind != PRINT_STR) {
                ox_print_str(print, qstr_str(ox_obj_get_type(self_in)->name));
            }
            ox_obj_print_helper(print, sub, static_cast<ox_print_kind_t>(kind | PRINT_EXC_SUBCLASS));
        } else {
            ox_obj_print_helper(print, sub, kind);
        }
        return;
    }
    if (member[0] != OX_OBJ_NULL && member[0] != OX_OBJ_SENTINEL) {
        ox_obj_t r = call_member(member, 0, 0, nullptr);
        ox_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    ox_printf(print, "<%q object at %p>", static_cast<qstr>(ox_obj_get_type(self_in)->name), OX_OBJ_TO_PTR(self_in));
}

ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // A __call__ that is itself an instance (of this class or another)
    // calls on in C: each level costs stack.
    ox_cstack_check();
    ox_obj_t member[2];
    lookup_member(self_in, OX_QSTR___call__, OX_CLASS_LOOKUP_SLOT(call), member);
    if (member[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't callable"),
                          static_cast<qstr>(ox_obj_get_type(self_in)->name));
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_call_function_n_kw(ox_obj_instance_native_subobj(self_in), n_args, n_kw, args);
    }
    return call_member(member, n_args, n_kw, args);
}

bool ox_obj_instance_is_callable(ox_obj_t self_in) {
    ox_obj_t member[2];
    lookup_member(self_in, OX_QSTR___call__, OX_CLASS_LOOKUP_SLOT(call), member);
    return member[0] != OX_OBJ_NULL;
}

// The special method of operator op for the instance, named by the
// operator's entry of names (n_names entries) and looked up with the
// operator slot of the class. False for an operator without a method name
// (the runtime then tries its other forms); otherwise member[0] is the
// method, NULL, or OX_OBJ_SENTINEL when the native base implements it.
static bool lookup_operator(ox_obj_t self_in, size_t op, const byte *names, size_t n_names, size_t slot_offset,
                            ox_obj_t *member) {
    if (op >= n_names || names[op] == OX_QSTR_NULL) {
        return false;
    }
    lookup_member(self_in, names[op], slot_offset, member);
    return true;
}

ox_obj_t ox_obj_instance_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_t member[2];
    if (!lookup_operator(self_in, op, ox_unary_op_method_name, OX_UNARY_OP_SIZEOF + 1, OX_CLASS_LOOKUP_SLOT(unary_op),
                         member)) {
        return OX_OBJ_NULL;
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_unary_op(op, ox_obj_instance_native_subobj(self_in));
    }
    if (member[0] == OX_OBJ_NULL) {
        if (op == OX_UNARY_OP_HASH) {
            // No __hash__: hashed by identity, unless the class defines
            // __eq__, whose equal instances would then hash differently.
            ox_obj_t eq[2];
            lookup_member(self_in, OX_QSTR___eq__, OX_CLASS_LOOKUP_SLOT(binary_op), eq);
            if (eq[0] == OX_OBJ_NULL) {
                return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(self_in)));
            }
        }
        return OX_OBJ_NULL;
    }
    if (op == OX_UNARY_OP_HASH && member[0] == ox_const_none && member[1] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // __hash__ = None marks the instances unhashable
    }
    ox_obj_t val = call_member(member, 0, 0, nullptr);
    switch (op) {
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_obj_get_int_truncated(val));
        case OX_UNARY_OP_INT_MAYBE:
            if (!ox_obj_is_int(val)) {
                ox_raise_TypeError(nullptr);
            }
            return val;
        case OX_UNARY_OP_BOOL:
            // The caller reads only True and False.
            return ox_obj_new_bool(ox_obj_is_true(val));
        case OX_UNARY_OP_LEN: {
            // The caller reads a small int, and takes it for a size: a
            // negative length is refused.
            ox_int_t len = ox_obj_get_int(val);
            if (len < 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("__len__() should return >= 0"));
            }
            if (!OX_SMALL_INT_FITS(len)) {
                ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
            }
            return OX_OBJ_NEW_SMALL_INT(len);
        }
        default:
            return val;
    }
}

ox_obj_t ox_obj_instance_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_obj_t member[3];
    if (!lookup_operator(lhs_in, op, ox_binary_op_method_name, OX_BINARY_OP_REVERSE_POWER + 1,
                         OX_CLASS_LOOKUP_SLOT(binary_op), member)) {
        return OX_OBJ_NULL;
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        ox_obj_t sub = ox_obj_instance_native_subobj(lhs_in);
        ox_obj_t res;
        if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
            // The reflected form: the instance is the right operand of the
            // plain operator (the native operation has no reflected forms).
            res = ox_binary_op(static_cast<ox_binary_op_t>(op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR)), rhs_in,
                               sub);
        } else {
            res = ox_binary_op(op, sub, rhs_in);
        }
        // An operation that answers its operand itself (an in-place one)
        // answers the instance, not its native part.
        return res == sub ? lhs_in : res;
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    member[2] = rhs_in;
    ox_obj_t res = ox_call_method_n_kw(1, 0, member);
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(ox_obj_is_true(res));
    }
    // NotImplemented lets the runtime try the reflected form.
    return res == ox_const_notimplemented ? OX_OBJ_NULL : res;
}

ox_obj_t ox_obj_instance_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    qstr name = value == OX_OBJ_SENTINEL ? OX_QSTR___getitem__
                : value == OX_OBJ_NULL   ? OX_QSTR___delitem__
                                         : OX_QSTR___setitem__;
    ox_obj_t member[4];
    lookup_member(self_in, name, OX_CLASS_LOOKUP_SLOT(subscr), member);
    if (member[0] == OX_OBJ_SENTINEL) {
        // The native slot works on the native record: it gets the
        // sub-object, not the instance.
        ox_obj_t sub = ox_obj_instance_native_subobj(self_in);
        const ox_obj_type_t *sub_type = ox_obj_get_type(sub);
        if (!OX_OBJ_TYPE_HAS_SLOT(sub_type, subscr)) {
            return OX_OBJ_NULL;
        }
        return OX_OBJ_TYPE_GET_SLOT(sub_type, subscr)(sub, index, value);
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    member[2] = index;
    member[3] = value;
    if (value == OX_OBJ_SENTINEL) {
        return ox_call_method_n_kw(1, 0, member);
    }
    ox_call_method_n_kw(value == OX_OBJ_NULL ? 1 : 2, 0, member);
    return ox_const_none;
}

ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_t member[2];
    lookup_member(self_in, OX_QSTR___iter__, OX_CLASS_LOOKUP_SLOT(iter), member);
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        ox_obj_t sub = ox_obj_instance_native_subobj(self_in);
        if (ox_obj_get_type(sub)->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        if (iter_buf == nullptr) {
            iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc0(sizeof(ox_obj_iter_buf_t)));
        }
        return ox_getiter(sub, iter_buf);
    }
    return call_member(member, 0, 0, nullptr);
}

int ox_obj_instance_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags) {
    ox_obj_t member[2];
    lookup_member(self_in, OX_QSTR_NULL, OX_CLASS_LOOKUP_SLOT(buffer), member);
    if (member[0] != OX_OBJ_SENTINEL) {
        return 1;
    }
    ox_obj_t sub = ox_obj_instance_native_subobj(self_in);
    const ox_obj_type_t *sub_type = ox_obj_get_type(sub);
    if (!OX_OBJ_TYPE_HAS_SLOT(sub_type, buffer)) {
        return 1;
    }
    return OX_OBJ_TYPE_GET_SLOT(sub_type, buffer)(sub, bufinfo, flags);
}
