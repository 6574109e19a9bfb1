// Runtime operations over objects: VM start, names, attribute lookup and
// method binding, the unary and binary operators with their fast paths and
// fallbacks, calls (also with * and ** arguments), unpacking, iteration,
// resuming, import and the raise helpers.
#include "py/runtime.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/atexit.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objboundmeth.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"

ox_state_ctx_t ox_state_ctx;

// Puts the thread and VM state into its starting condition. The heap must be usable already, since
// the dicts and lists set up here allocate from it, and qstr_init comes first so that new strings
// have their pools.
void ox_init() {
    qstr_init();
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    // Root fields from an earlier VM would point into its old heap.
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    memset(OX_STATE_VM(re_pattern_cache), 0, sizeof(OX_STATE_VM(re_pattern_cache)));
    atexit_init0();
    // The time source a program set goes with its heap: the clock again.
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
    // These two exception objects lie inside the VM state itself, not on the heap.
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_kbd_exception), &ox_type_KeyboardInterrupt);
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_reload_exception), &ox_type_ReloadException);
    OX_STATE_VM(ox_optimise_value) = 0;
    ox_obj_dict_init(&OX_STATE_VM(ox_loaded_modules_dict), 3);
    ox_obj_dict_init(&OX_STATE_VM(dict_main), 1);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    // At the top level locals and globals are the same dict; ox_load_name relies on that equality
    // to skip a second lookup.
    OX_STATE_THREAD(dict_locals) = OX_STATE_THREAD(dict_globals) = &OX_STATE_VM(dict_main);
    OX_STATE_VM(ox_module_builtins_override_dict) = nullptr;
    ox_obj_t empty = OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY);
    OX_STATE_VM(sys_mutable)[0] = ox_obj_new_list(1, &empty);
    ox_obj_list_init(&OX_STATE_VM(ox_sys_argv_obj), 0);
}

void ox_deinit() {}

// ---- Operator method names ---------------------------------------------------

// Method names are qstrs of the static pool, whose numbers fit 8 bits.
static_assert(OX_QSTR___xor__ < 256 && OX_QSTR___complex__ < 256 && OX_QSTR___rpow__ < 256);

// Indexed by ox_unary_op_t, so the order must follow that enum. A null entry marks an operator
// without a method name; the size check below catches a missing entry but not two swapped ones.
const byte ox_unary_op_method_name[] = {
    OX_QSTR___pos__, OX_QSTR___neg__, OX_QSTR___invert__, OX_QSTR_NULL,     OX_QSTR___bool__,    OX_QSTR___len__,
    OX_QSTR___hash__, OX_QSTR___abs__, OX_QSTR___int__,   OX_QSTR___float__, OX_QSTR___complex__, OX_QSTR_NULL,
};
static_assert(sizeof(ox_unary_op_method_name) == OX_UNARY_OP_SIZEOF + 1);

// Indexed by the binary operator number, in the enum's order. Of the in-place operators only +=
// and -= have names here; the others have null entries. The reflected names at the end must keep
// the order of the plain ones, because binary_op_generic steps between the groups by a fixed
// distance.
const byte ox_binary_op_method_name[] = {
    OX_QSTR___lt__, OX_QSTR___gt__, OX_QSTR___eq__, OX_QSTR___le__, OX_QSTR___ge__, OX_QSTR___ne__,
    // IN ... INPLACE_RSHIFT
    OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL,
    OX_QSTR___iadd__, OX_QSTR___isub__,
    // INPLACE_MULTIPLY ... INPLACE_POWER
    OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL,
    OX_QSTR___or__, OX_QSTR___xor__, OX_QSTR___and__, OX_QSTR___lshift__, OX_QSTR___rshift__, OX_QSTR___add__,
    OX_QSTR___sub__, OX_QSTR___mul__, OX_QSTR___matmul__, OX_QSTR___floordiv__, OX_QSTR___truediv__,
    OX_QSTR___mod__, OX_QSTR___pow__, OX_QSTR___divmod__, OX_QSTR___contains__,
    OX_QSTR___ror__, OX_QSTR___rxor__, OX_QSTR___rand__, OX_QSTR___rlshift__, OX_QSTR___rrshift__,
    OX_QSTR___radd__, OX_QSTR___rsub__, OX_QSTR___rmul__, OX_QSTR___rmatmul__, OX_QSTR___rfloordiv__,
    OX_QSTR___rtruediv__, OX_QSTR___rmod__, OX_QSTR___rpow__,
};
static_assert(sizeof(ox_binary_op_method_name) == OX_BINARY_OP_REVERSE_POWER + 1);

// An operator beyond the table gives the null qstr instead of reading past its end.
static qstr unary_op_name(ox_unary_op_t op) {
    if (static_cast<size_t>(op) >= sizeof(ox_unary_op_method_name)) {
        return OX_QSTR_NULL;
    }
    return ox_unary_op_method_name[op];
}

// Takes an int because callers compute operator numbers by adding offsets; numbers outside the
// table give the null qstr.
static qstr binary_op_name(int op) {
    if (op < 0 || static_cast<size_t>(op) >= sizeof(ox_binary_op_method_name)) {
        return OX_QSTR_NULL;
    }
    return ox_binary_op_method_name[op];
}

// ---- Names ---------------------------------------------------------------------

static ox_map_elem_t *map_lookup_qstr(ox_map_t *map, qstr qst) {
    return ox_map_lookup_cached(map, OX_OBJ_NEW_QSTR(qst));
}

ox_map_t *ox_builtins_module_map() { return &ox_module_builtins.globals->map; }

ox_obj_t ox_load_name(qstr qst) {
    // When both are the same dict, as in module code, the local lookup would only repeat the
    // global one.
    if (OX_STATE_THREAD(dict_locals) != OX_STATE_THREAD(dict_globals)) {
        ox_map_elem_t *elem = map_lookup_qstr(&OX_STATE_THREAD(dict_locals)->map, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_global(qst);
}

// Searches the globals, then the override dict if one exists, then the built-ins table, and raises
// NameError when all of them lack the name. A replaced built-in therefore wins over the original
// but still loses to a global.
ox_obj_t ox_load_global(qstr qst) {
    ox_map_elem_t *elem = map_lookup_qstr(&OX_STATE_THREAD(dict_globals)->map, qst);
    if (elem == nullptr && OX_STATE_VM(ox_module_builtins_override_dict) != nullptr) {
        elem = map_lookup_qstr(&OX_STATE_VM(ox_module_builtins_override_dict)->map, qst);
    }
    if (elem == nullptr) {
        ox_map_t *builtins = ox_builtins_module_map();
        if (builtins != nullptr) {
            elem = map_lookup_qstr(builtins, qst);
        }
    }
    if (elem == nullptr) {
        ox_raise_msg_varg(&ox_type_NameError, OX_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return elem->value;
}

void ox_store_name(qstr qst, ox_obj_t obj) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(qst), obj);
}

void ox_delete_name(qstr qst) { ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(qst)); }

void ox_store_global(qstr qst, ox_obj_t obj) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(qst), obj);
}

void ox_delete_global(qstr qst) {
    ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(qst));
}

// The same override-then-built-in order as ox_load_global, but without the globals: a global
// called __build_class__ has no effect on class statements.
ox_obj_t ox_load_build_class() {
    if (OX_STATE_VM(ox_module_builtins_override_dict) != nullptr) {
        ox_map_elem_t *elem = map_lookup_qstr(&OX_STATE_VM(ox_module_builtins_override_dict)->map, OX_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    // The built-in one, from the builtins table (it comes with classes).
    ox_map_elem_t *elem = map_lookup_qstr(ox_builtins_module_map(), OX_QSTR___build_class__);
    if (elem != nullptr) {
        return elem->value;
    }
    ox_raise_msg_varg(&ox_type_NameError, OX_ERROR_TEXT("name '%q' isn't defined"),
                      static_cast<qstr>(OX_QSTR___build_class__));
}

// ---- Attributes ------------------------------------------------------------------

static bool is_type_object(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_type); }

// Turns a raw member found in a type into what a load yields: dest[0] is the value and dest[1] the
// self to pass when it is called. Several branches do not write dest[1], so the caller must have
// set it to null. self is null when the member is taken from the class itself.
void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest) {
    const ox_obj_type_t *mtype = ox_obj_get_type(member);
    if (mtype->flags & OX_TYPE_FLAG_BINDS_SELF) {
        bool builtin_fun = mtype->flags & OX_TYPE_FLAG_BUILTIN_FUN;
        if (builtin_fun && (type->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
            // Native functions stored in a user class are not bound.
            dest[0] = member;
        } else if (builtin_fun && self == OX_OBJ_NULL && type != &ox_type_object) {
            // Taken from its class: the call must check what it gets as self.
            dest[0] = ox_obj_new_checked_fun(type, member);
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (mtype == &ox_type_staticmethod) {
        dest[0] = static_cast<ox_obj_static_class_method_t *>(OX_OBJ_TO_PTR(member))->fun;
    } else if (mtype == &ox_type_classmethod) {
        dest[0] = static_cast<ox_obj_static_class_method_t *>(OX_OBJ_TO_PTR(member))->fun;
        // A class method gets a class as its first argument: the type searched when there is no
        // self, self if that is already a class, and otherwise the class of the instance.
        if (self == OX_OBJ_NULL) {
            dest[1] = OX_OBJ_FROM_PTR(type);
        } else if (is_type_object(self)) {
            dest[1] = self;
        } else {
            dest[1] = OX_OBJ_FROM_PTR(ox_obj_get_type(self));
        }
    } else if (mtype == &ox_type_property && !(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE) && self != OX_OBJ_NULL) {
        size_t n;
        const ox_obj_t *proxy = ox_obj_property_get(member, &n);
        if (proxy[0] == ox_const_none) {
            ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ox_call_function_1(proxy[0], self);
    } else {
        dest[0] = member;
    }
}

// Looks up an attribute without raising for a missing one: dest[0] stays null then. Otherwise
// dest[1] is null for a plain value or holds the self of a method. Getters and attribute slots run
// from here may still raise.
void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (attr == OX_QSTR___class__) {
        dest[0] = OX_OBJ_FROM_PTR(type);
        return;
    }
    // The stream value serves as the mask for the iteration flags, so this holds for each kind of
    // native iteration that native_iternext knows. The shared next function is returned with the
    // object as its self.
    if (attr == OX_QSTR___next__ && (type->flags & OX_TYPE_FLAG_ITER_IS_STREAM) != 0) {
        // Native iterators have no __next__ method of their own.
        dest[0] = OX_OBJ_FROM_PTR(&ox_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The slot may answer by itself, leave dest null for a missing attribute, or put the
        // sentinel in dest[1] to have the search go on in the locals dict.
        OX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        // The slot asked for the locals dict to be consulted.
        dest[1] = OX_OBJ_NULL;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        auto locals = static_cast<ox_obj_dict_t *>(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict)));
        ox_assert(locals->base.type == &ox_type_dict);
        ox_map_elem_t *elem = map_lookup_qstr(&locals->map, attr);
        if (elem == nullptr) {
            return;
        }
        if (ox_obj_is_exact_type(elem->value, &ox_type_property) && !(type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            return;
        }
        ox_convert_member_lookup(obj, type, elem->value, dest);
    }
}

// ox_load_method_maybe with an AttributeError for a missing name; the message names the type
// itself when base is a type, and the type of base otherwise.
void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(base, attr, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (is_type_object(base)) {
        ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          static_cast<qstr>(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(base))->name), attr);
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      ox_obj_get_type_str(base), attr);
}

ox_obj_t ox_load_attr(ox_obj_t base, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method(base, attr, dest);
    // Without a self the value stands alone; with one, the pair is packed into a bound method so
    // that it can be kept and called later.
    if (dest[1] == OX_OBJ_NULL) {
        return dest[0];
    }
    return ox_obj_new_bound_meth(dest[0], dest[1]);
}

// Runs the lookup under a catch point, so that a raising getter counts as a missing attribute.
// With catch_all_exc false only AttributeError is swallowed and anything else is raised again.
void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    auto exc = static_cast<ox_obj_t>(nlr.ret_val);
    if (!catch_all_exc && !ox_obj_exception_match(exc, &ox_type_AttributeError)) {
        nlr_raise(exc);
    }
    // The lookup may have written part of dest before it raised, so both entries are cleared.
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
}

// Stores an attribute, or deletes it when value is null. The type's attr slot is tried first, then
// a property in its locals dict; if neither takes the request, AttributeError is raised.
void ox_store_attr(ox_obj_t base, qstr attr, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(base);
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel in dest[0] tells the slot that this is a store or delete and not a load.
        // The slot reports success by setting dest[0] to null.
        ox_obj_t dest[2] = {OX_OBJ_SENTINEL, value};
        OX_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == OX_OBJ_NULL) {
            return;
        }
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        auto locals = static_cast<ox_obj_dict_t *>(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict)));
        ox_map_elem_t *elem = map_lookup_qstr(&locals->map, attr);
        if (elem != nullptr && ox_obj_is_exact_type(elem->value, &ox_type_property)) {
            size_t n;
            // The property's functions are ordered getter, setter, deleter, and n tells how many
            // are present. An absent or None entry falls through to the error at the end.
            const ox_obj_t *proxy = ox_obj_property_get(elem->value, &n);
            if (value != OX_OBJ_NULL) {
                if (n > 1 && proxy[1] != ox_const_none) {
                    ox_call_function_2(proxy[1], base, value);
                    return;
                }
            } else if (n > 2 && proxy[2] != ox_const_none) {
                ox_call_function_1(proxy[2], base);
                return;
            }
        }
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- Unary operators -------------------------------------------------------------

// The string types share one binary_op slot; their records keep a hash.
static bool is_str_record_type(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
           OX_OBJ_TYPE_GET_SLOT_RAW(type, binary_op) == OX_OBJ_TYPE_GET_SLOT_RAW(&ox_type_str, binary_op);
}

// Answers small ints and string hashes directly, then asks the type's unary_op slot, and last
// applies the defaults. The *_MAYBE operators return null instead of raising when the type has no
// answer, so their callers must check for it.
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    // Handled before everything else because it is defined through truth testing and so works for
    // every type that can be tested.
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(arg));
    }
    if (ox_obj_is_small_int(arg)) {
        ox_int_t v = ox_obj_small_int_value(arg);
        switch (op) {
            case OX_UNARY_OP_POSITIVE:
            // A small int is its own hash, so the same object answers.
            case OX_UNARY_OP_HASH:
            case OX_UNARY_OP_INT_MAYBE:
                return arg;
            case OX_UNARY_OP_BOOL:
                return ox_obj_new_bool(v != 0);
            case OX_UNARY_OP_NEGATIVE:
                // -(-2**30) does not fit a small int.
                return v == OX_SMALL_INT_MIN ? ox_obj_new_int(-v) : OX_OBJ_NEW_SMALL_INT(-v);
            case OX_UNARY_OP_ABS:
                return v >= 0 ? arg : v == OX_SMALL_INT_MIN ? ox_obj_new_int(-v) : OX_OBJ_NEW_SMALL_INT(-v);
            case OX_UNARY_OP_INVERT:
                return OX_OBJ_NEW_SMALL_INT(~v);
            default:
                break;  // the int type answers (or not) below
        }
    }
    if (op == OX_UNARY_OP_HASH) {
        if (ox_obj_is_qstr(arg)) {
            return OX_OBJ_NEW_SMALL_INT(qstr_hash(ox_obj_qstr_value(arg)));
        }
        const ox_obj_type_t *type = ox_obj_get_type(arg);
        if (is_str_record_type(type)) {
            auto s = static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(arg));
            // A stored hash of 0 means that none has been recorded, so it is computed from the
            // text. A qstr answers with its own stored hash above, which keeps equal strings equal
            // as dict keys.
            size_t h = ox_str_stored_hash(s) != 0 ? ox_str_stored_hash(s) : qstr_compute_hash(s->data, s->len);
            return OX_OBJ_NEW_SMALL_INT(h);
        }
    }
    const ox_obj_type_t *type = ox_obj_get_type(arg);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // A container's hash asks its items here: nesting recurses in C.
        ox_cstack_check();
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    } else if (op == OX_UNARY_OP_HASH) {
        // Identity hash, from the address; the constructor keeps it in the
        // small-int range.
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(arg)));
    }
    switch (op) {
        // An object whose type does not decide its truth counts as true.
        case OX_UNARY_OP_BOOL:
            return ox_const_true;
        case OX_UNARY_OP_INT_MAYBE:
        case OX_UNARY_OP_FLOAT_MAYBE:
        case OX_UNARY_OP_COMPLEX_MAYBE:
            return OX_OBJ_NULL;
        default:
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported type for %q: '%s'"), unary_op_name(op),
                              ox_obj_get_type_str(arg));
    }
}

// ---- Binary operators --------------------------------------------------------------

OX_NORETURN static void raise_unsupported_binary(int op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), binary_op_name(op),
                      static_cast<qstr>(ox_obj_get_type(lhs)->name), static_cast<qstr>(ox_obj_get_type(rhs)->name));
}

static bool is_inplace_op(int op) { return op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER; }
static bool is_plain_op(int op) { return op >= OX_BINARY_OP_OR && op <= OX_BINARY_OP_POWER; }
static bool is_reverse_op(int op) { return op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER; }
// The enum keeps in-place, plain and reflected operators in groups of the same order, so one
// addition moves between them: += is 14, 14 + 13 = 27 is +, and 27 + 15 = 42 is the reflected +.
constexpr int INPLACE_TO_PLAIN = OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR;
constexpr int PLAIN_TO_REVERSE = OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR;
static_assert(INPLACE_TO_PLAIN == 13 && PLAIN_TO_REVERSE == 15);

static bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The operator on anything but two small ints: the left operand's type is
// asked; in-place operators fall back to the plain ones and plain ones to
// the reflected operator on the right operand's type.
static ox_obj_t binary_op_generic(int op, ox_obj_t lhs, ox_obj_t rhs) {
    // "x in y" becomes "y contains x", so that from here on the container is the left operand
    // whose type is asked.
    if (op == OX_BINARY_OP_IN) {
        op = OX_BINARY_OP_CONTAINS;
        ox_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // Ends after at most three rounds, for example __iadd__, __add__ and, with the operands
    // swapped, __radd__. A null result means "not supported" and moves on to the next form.
    // Comparisons, divmod and containment have no further form and leave after the first round.
    for (;;) {
        const ox_obj_type_t *type = ox_obj_get_type(lhs);
        if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, binary_op)(static_cast<ox_binary_op_t>(op), lhs, rhs);
            if (result != OX_OBJ_NULL) {
                return result;
            }
        }
        if (is_inplace_op(op)) {
            op += INPLACE_TO_PLAIN;
        } else if (is_plain_op(op)) {
            op += PLAIN_TO_REVERSE;
            ox_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    // Undoing the swap makes a failed a += b report __add__ with a's type first; the in-place form
    // is not restored.
    if (is_reverse_op(op)) {
        // Report the operator and operands as written.
        op -= PLAIN_TO_REVERSE;
        ox_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    if (op == OX_BINARY_OP_CONTAINS) {
        // No container test of its own: search by iteration and equality.
        ox_obj_iter_buf_t iter_buf;
        // lhs is the container here, after the swap at the top. ox_getiter raises TypeError if it
        // cannot be iterated, and an endless iterator without a match never returns.
        ox_obj_t iter = ox_getiter(lhs, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            if (ox_obj_equal(item, rhs)) {
                return ox_const_true;
            }
        }
        return ox_const_false;
    }
    raise_unsupported_binary(op, lhs, rhs);
}

// Both operands small ints; in-place operators behave as the plain ones.
static ox_obj_t binary_op_small_ints(ox_binary_op_t op_in, ox_obj_t lhs, ox_obj_t rhs) {
    ox_int_t a = ox_obj_small_int_value(lhs);
    ox_int_t b = ox_obj_small_int_value(rhs);
    // op is the plain operator used to choose the case, while op_in keeps the form as written, so
    // that binary_op_generic starts from the right place when a result is too large.
    int op = is_inplace_op(op_in) ? op_in + INPLACE_TO_PLAIN : op_in;
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(a >= b);
        case OX_BINARY_OP_OR:
            return OX_OBJ_NEW_SMALL_INT(a | b);
        case OX_BINARY_OP_XOR:
            return OX_OBJ_NEW_SMALL_INT(a ^ b);
        case OX_BINARY_OP_AND:
            return OX_OBJ_NEW_SMALL_INT(a & b);
        case OX_BINARY_OP_LSHIFT:
            if (b < 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
            }
            // The bounds alone would let -1 << 31 through, whose result
            // (-2**31) is no small int: shifts by 31 or more take the long path.
            if (b < 31 && a >= (OX_SMALL_INT_MIN >> b) && a <= (OX_SMALL_INT_MAX >> b)) {
                // The shift is done on the unsigned value because a may be negative.
                return OX_OBJ_NEW_SMALL_INT(static_cast<ox_uint_t>(a) << b);
            }
            // Too wide for a small int: the long path shifts.
            return binary_op_generic(op_in, lhs, rhs);
        case OX_BINARY_OP_RSHIFT:
            if (b < 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
            }
            // Shifting a 32-bit word by 32 or more is undefined in C++. Limiting the count to 31
            // gives the same result as any larger shift: 0, or -1 for a negative value.
            return OX_OBJ_NEW_SMALL_INT(a >> (b < 31 ? b : 31));
        case OX_BINARY_OP_ADD:
            return ox_obj_new_int(a + b);  // 31-bit operands: no 32-bit overflow
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_int(a - b);
        case OX_BINARY_OP_MULTIPLY: {
            // The product of two 31-bit values can need about 61 bits, so it is formed in 64 bits
            // and kept only if it fits the word ox_obj_new_int takes.
            int64_t p = static_cast<int64_t>(a) * b;
            if (!fits_int32(p)) {
                return binary_op_generic(op_in, lhs, rhs);
            }
            return ox_obj_new_int(static_cast<ox_int_t>(p));
        }
        case OX_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            // The quotient can leave the small-int range, as -2**30 // -1 = 2**30 does, so the
            // result goes through ox_obj_new_int.
            return ox_obj_new_int(ox_small_int_floor_divide(a, b));
        case OX_BINARY_OP_MODULO:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_int(ox_small_int_modulo(a, b));
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_float(static_cast<ox_float_t>(a) / static_cast<ox_float_t>(b));
        case OX_BINARY_OP_POWER: {
            // A negative exponent gives a fraction, so the power is computed in floating point.
            if (b < 0) {
                return ox_obj_float_binary_op(OX_BINARY_OP_POWER, static_cast<ox_float_t>(a), rhs);
            }
            // Exponentiation by squaring; any product leaving 32 bits hands
            // the whole power to the long path.
            int32_t acc = 1;
            int32_t sq = a;
            // For 3 ** 5 the exponent 101 in binary gives acc 3 and sq 9, then only sq 81, then
            // acc 243. An exponent of 0 skips the loop and gives 1.
            for (ox_int_t e = b; e != 0;) {
                if ((e & 1) && __builtin_mul_overflow(acc, sq, &acc)) {
                    return binary_op_generic(op_in, lhs, rhs);
                }
                e >>= 1;
                // Squaring is skipped after the last bit: 50000 ** 1 is done by then, and an
                // unneeded square would overflow 32 bits and force the long path.
                if (e != 0 && __builtin_mul_overflow(sq, sq, &sq)) {
                    return binary_op_generic(op_in, lhs, rhs);
                }
            }
            return ox_obj_new_int(acc);
        }
        case OX_BINARY_OP_DIVMOD: {
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            ox_obj_t items[2] = {ox_obj_new_int(ox_small_int_floor_divide(a, b)), ox_obj_new_int(ox_small_int_modulo(a, b))};
            return ox_obj_new_tuple(2, items);
        }
        default:
            // The int type answers nothing else: the general path reports
            // it, or for `in` tries to iterate over the right operand.
            return binary_op_generic(op_in, lhs, rhs);
    }
}

// Sorts out the operators that do not depend on a type's binary_op slot (equality, identity,
// exception match), then takes fast paths for a small int on the left. Everything else, a float on
// the left included, goes to binary_op_generic.
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL || op == OX_BINARY_OP_NOT_EQUAL) {
        return ox_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == OX_BINARY_OP_IS) {
        return ox_obj_new_bool(lhs == rhs);
    }
    if (op == OX_BINARY_OP_EXCEPTION_MATCH) {
        if (ox_obj_is_exception_type(rhs)) {
            return ox_obj_new_bool(ox_obj_exception_match(lhs, rhs));
        }
        if (ox_obj_is_exact_type(rhs, &ox_type_tuple)) {
            size_t n;
            ox_obj_t *items;
            ox_obj_tuple_get(rhs, &n, &items);
            // The items are checked one by one, so a match returns before later ones are looked
            // at; an item that is no exception type raises only if it is reached. An empty tuple
            // matches nothing.
            for (size_t i = 0; i < n; i++) {
                if (!ox_obj_is_exception_type(items[i])) {
                    raise_unsupported_binary(op, lhs, items[i]);
                }
                if (ox_obj_exception_match(lhs, items[i])) {
                    return ox_const_true;
                }
            }
            return ox_const_false;
        }
        raise_unsupported_binary(op, lhs, rhs);
    }
    if (ox_obj_is_small_int(lhs)) {
        if (ox_obj_is_small_int(rhs)) {
            return binary_op_small_ints(op, lhs, rhs);
        }
        if (ox_obj_is_float(rhs)) {
            ox_obj_t result =
                ox_obj_float_binary_op(op, static_cast<ox_float_t>(ox_obj_small_int_value(lhs)), rhs);
            if (result == OX_OBJ_NULL) {
                // Only the message needs the plain operator: the in-place ones often have no
                // method name in the table.
                raise_unsupported_binary(is_inplace_op(op) ? op + INPLACE_TO_PLAIN : op, lhs, rhs);
            }
            return result;
        }
        // The small int becomes a complex number with imaginary part 0. Here the operator is made
        // plain before the call, so the complex code receives no in-place form.
        if (ox_obj_is_exact_type(rhs, &ox_type_complex)) {
            int plain_op = is_inplace_op(op) ? op + INPLACE_TO_PLAIN : op;
            ox_obj_t result = ox_obj_complex_binary_op(static_cast<ox_binary_op_t>(plain_op),
                                                       static_cast<ox_float_t>(ox_obj_small_int_value(lhs)), 0, rhs);
            if (result == OX_OBJ_NULL) {
                raise_unsupported_binary(plain_op, lhs, rhs);
            }
            return result;
        }
    }
    return binary_op_generic(op, lhs, rhs);
}

// ---- Calls -----------------------------------------------------------------------------

ox_obj_t ox_call_function_n_kw(ox_obj_t fun_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun_in);
    if (OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return OX_OBJ_TYPE_GET_SLOT(type, call)(fun_in, n_args, n_kw, args);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't callable"), static_cast<qstr>(type->name));
}

ox_obj_t ox_call_function_0(ox_obj_t fun) { return ox_call_function_n_kw(fun, 0, 0, nullptr); }

ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) { return ox_call_function_n_kw(fun, 1, 0, &arg); }

ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

// args has the shape that ox_load_method leaves: function, self or null, then the arguments.
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // With a self the argument array starts at args[1] and counts one more; without one it starts
    // at args[2]. Two arguments and a self thus pass three values, with no copying.
    size_t adjust = (args[1] == OX_OBJ_NULL) ? 0 : 1;
    return ox_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// For callbacks whose errors must not reach the caller: the exception is printed and null is
// returned, which differs from a returned None.
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t ret = ox_call_function_1(fun, arg);
        nlr_pop();
        return ret;
    }
    ox_obj_print_exception(&ox_plat_print, static_cast<ox_obj_t>(nlr.ret_val));
    return OX_OBJ_NULL;
}

// ---- Executing source ------------------------------------------------------------------

// Source to module function: the parser takes the lexer (and frees it), the
// compiler clears the tree.
static ox_obj_t parse_and_compile(ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    // Read before parsing, because the lexer no longer exists once ox_parse returns.
    qstr source_name = lex->source_name;
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    return ox_compile(&tree, source_name, input_kind == OX_PARSE_SINGLE_INPUT);
}

// Runs both when an exception unwinds past the push and when ox_globals_locals_pop is called, so
// one function restores the dicts on either way out.
static void restore_globals_locals(void *ctx) {
    auto node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    OX_STATE_THREAD(dict_globals) = node->globals;
    OX_STATE_THREAD(dict_locals) = node->locals;
}

// The current dicts are saved in node before the new ones are installed. node usually lies in the
// caller's frame and is linked into the callback chain, so it must stay alive until the matching
// pop, and pushes and pops must nest.
void ox_globals_locals_push(nlr_jump_callback_node_globals_locals_t *node, ox_obj_dict_t *globals,
                            ox_obj_dict_t *locals) {
    node->globals = OX_STATE_THREAD(dict_globals);
    node->locals = OX_STATE_THREAD(dict_locals);
    OX_STATE_THREAD(dict_globals) = globals;
    OX_STATE_THREAD(dict_locals) = locals;
    nlr_push_jump_callback(&node->callback, restore_globals_locals);
}

void ox_globals_locals_pop() { nlr_pop_jump_callback(true); }

ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals) {
    // Only compiling (no globals given): the current dicts stay installed,
    // so that code run meanwhile (a finaliser) never finds them null.
    bool execute = globals != nullptr;
    if (!execute) {
        globals = OX_STATE_THREAD(dict_globals);
        locals = OX_STATE_THREAD(dict_locals);
    }
    nlr_jump_callback_node_globals_locals_t node;
    // The dicts are installed before parsing, so a syntax error restores them in the same way as
    // an error in the running code.
    ox_globals_locals_push(&node, globals, locals);
    ox_obj_t module_fun = parse_and_compile(lex, input_kind);
    ox_obj_t ret = execute ? ox_call_function_0(module_fun) : module_fun;
    ox_globals_locals_pop();
    return ret;
}

static bool is_tuple_or_list(ox_obj_t o) {
    return ox_obj_is_exact_type(o, &ox_type_tuple) || ox_obj_is_exact_type(o, &ox_type_list);
}

// The most slots a * argument other than a tuple or list adds to the first
// size estimate of an extended call, whatever its __len__ says.
constexpr ox_int_t STAR_LEN_ESTIMATE_MAX = 64;

// The flat argument array of an extended call, on the pystack. It is always
// the newest pystack block while it is filled (calls made meanwhile release
// theirs), so growing it in place keeps its contents.
struct call_args_t {
    ox_obj_t *items;
    size_t alloc;
    size_t len;
};

// Makes room for extra more items. Doubling starts from alloc, which must not be 0 or the loop
// would never end; the first estimate is at least 1 because it counts self.
static void call_args_ensure(call_args_t *a, size_t extra) {
    size_t need = ox_checked_size_add(a->len, extra);
    if (need <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc;
    while (new_alloc < need) {
        new_alloc = ox_checked_size_mul(new_alloc, 2);
    }
    size_t n_bytes = ox_checked_size_mul(new_alloc, sizeof(ox_obj_t));
    // Freeing and allocating again yields the same address because this is the newest block;
    // nothing may use the pystack in between, or the items would be overwritten. The assertion
    // below checks the address.
    ox_pystack_free(a->items);
    auto p = static_cast<ox_obj_t *>(ox_pystack_alloc(n_bytes));
    ox_assert(p == a->items);
    a->alloc = new_alloc;
}

static void call_args_push(call_args_t *a, ox_obj_t o) {
    call_args_ensure(a, 1);
    a->items[a->len++] = o;
}

// A ** key must be a string; it is passed interned.
static ox_obj_t kw_key_qstr(ox_obj_t key) {
    if (!ox_obj_is_str(key)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                          static_cast<qstr>(ox_obj_get_type(key)->name), static_cast<qstr>(OX_QSTR_str));
    }
    return OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(key));
}

// args holds the function, an optional self slot, the positional arguments, n_kw key and value
// pairs, and a small int whose bit i marks positional argument i as starred. A pair with a null
// key is a ** argument. For f(a, *b, k=1, **d) the packed counts are 0x0202 and the star map is 2.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    ox_obj_t fun = args[0];
    ox_obj_t self = have_self ? args[1] : OX_OBJ_NULL;
    const ox_obj_t *pos = args + (have_self ? 2 : 1);
    const ox_obj_t *kw = pos + n_args;
    ox_uint_t star_map = static_cast<ox_uint_t>(ox_obj_small_int_value(kw[2 * n_kw]));
    // A small int holds 31 bits, so arguments from index 31 on are taken as not starred.
    auto is_star = [star_map](size_t i) { return i < 31 && ((star_map >> i) & 1) != 0; };

    // First estimate of the size: self, the positional arguments, the known
    // lengths of the * arguments and the pairs, a ** dict counting its size.
    size_t estimate = 1 + n_args;
    for (size_t i = 0; i < n_args; i++) {
        if (is_star(i)) {
            // A user __len__ may report anything: the estimate takes at most
            // a modest count from it, the array grows if more arrives.
            ox_obj_t len = ox_obj_len_maybe(pos[i]);
            if (len != OX_OBJ_NULL && ox_obj_is_small_int(len) && ox_obj_small_int_value(len) > 0) {
                ox_int_t n = ox_obj_small_int_value(len);
                if (!is_tuple_or_list(pos[i]) && n > STAR_LEN_ESTIMATE_MAX) {
                    n = STAR_LEN_ESTIMATE_MAX;
                }
                // The starred argument is already counted once in n_args, so only length - 1 is
                // added. With b of 3 items and d of 2 pairs, the call f(a, *b, k=1, **d) gives 3 +
                // 2 + 2 + 4 = 11 slots, one of them for self.
                estimate = ox_checked_size_add(estimate, static_cast<size_t>(n) - 1);
            }
        }
    }
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t value = kw[2 * i + 1];
        if (kw[2 * i] == OX_OBJ_NULL && ox_obj_is_exact_type(value, &ox_type_dict)) {
            estimate = ox_checked_size_add(estimate, ox_checked_size_mul(2, ox_obj_dict_get_map(value)->used));
        } else {
            estimate = ox_checked_size_add(estimate, 2);
        }
    }

    call_args_t a;
    a.alloc = estimate;
    a.len = 0;
    a.items = static_cast<ox_obj_t *>(ox_pystack_alloc(ox_checked_size_mul(estimate, sizeof(ox_obj_t))));
    // have_self only says that the slot is present; a null in it adds no argument.
    if (self != OX_OBJ_NULL) {
        a.items[a.len++] = self;
    }
    for (size_t i = 0; i < n_args; i++) {
        ox_obj_t arg = pos[i];
        if (!is_star(i)) {
            call_args_push(&a, arg);
        } else if (ox_obj_is_exact_type(arg, &ox_type_tuple) || ox_obj_is_exact_type(arg, &ox_type_list)) {
            size_t len;
            ox_obj_t *items;
            // The array is copied without calling the iterator. Its address and length are fetched
            // at this point, not kept from the estimate, since code run in between may have
            // changed a list.
            ox_obj_get_array(arg, &len, &items);
            call_args_ensure(&a, len);
            memcpy(a.items + a.len, items, len * sizeof(ox_obj_t));
            a.len += len;
        } else {
            ox_obj_iter_buf_t iter_buf;
            // An iterator may run user code, which can use the pystack itself; it has released its
            // blocks when each item arrives, so the push may grow the array.
            ox_obj_t iter = ox_getiter(arg, &iter_buf);
            ox_obj_t item;
            while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
                call_args_push(&a, item);
            }
        }
    }
    // Everything pushed from here on is a key or a value, so half of what follows this mark is the
    // number of keyword pairs.
    size_t n_pos_out = a.len;
    call_args_ensure(&a, ox_checked_size_mul(2, n_kw));
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t key = kw[2 * i];
        ox_obj_t value = kw[2 * i + 1];
        if (key != OX_OBJ_NULL) {
            call_args_ensure(&a, 2);
            a.items[a.len++] = key;
            a.items[a.len++] = value;
        } else if (ox_obj_is_exact_type(value, &ox_type_dict)) {
            ox_map_t *map = ox_obj_dict_get_map(value);
            // Walks the whole table and skips unused slots, as the filled ones need not be
            // adjacent.
            for (size_t j = 0; j < map->alloc; j++) {
                if (ox_map_slot_is_filled(map, j)) {
                    ox_obj_t k = kw_key_qstr(map->table[j].key);
                    call_args_ensure(&a, 2);
                    a.items[a.len++] = k;
                    a.items[a.len++] = map->table[j].value;
                }
            }
        } else {
            // Any other mapping: its keys() and __getitem__.
            ox_obj_t dest[3];
            ox_load_method(value, OX_QSTR_keys, dest);
            ox_obj_t keys = ox_call_method_n_kw(0, 0, dest);
            ox_obj_iter_buf_t iter_buf;
            ox_obj_t iter = ox_getiter(keys, &iter_buf);
            ox_obj_t k;
            while ((k = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
                ox_obj_t qk = kw_key_qstr(k);
                // The method is loaded again for each key. It is called with the key as the
                // mapping gave it, while the callee receives the interned form.
                ox_load_method(value, OX_QSTR___getitem__, dest);
                dest[2] = k;
                ox_obj_t v = ox_call_method_n_kw(1, 0, dest);
                call_args_ensure(&a, 2);
                a.items[a.len++] = qk;
                a.items[a.len++] = v;
            }
        }
    }
    ox_obj_t res = ox_call_function_n_kw(fun, n_pos_out, (a.len - n_pos_out) / 2, a.items);
    ox_pystack_free(a.items);
    return res;
}

// ---- Unpacking -----------------------------------------------------------------------

OX_NORETURN static void raise_too_short(size_t len) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("need more than %d values to unpack"), static_cast<int>(len));
}

OX_NORETURN static void raise_too_long(size_t num) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("too many values to unpack (expected %d)"),
                      static_cast<int>(num));
}

// Writes the values in reverse: a, b, c = (1, 2, 3) fills items with 3, 2, 1. items must have room
// for num entries. Lists and tuples have their length checked before anything is written; other
// iterables may leave items partly filled when they raise.
void ox_unpack_sequence(ox_obj_t seq, size_t num, ox_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_get_array(seq, &len, &seq_items);
        if (len < num) {
            raise_too_short(len);
        }
        if (len > num) {
            raise_too_long(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        ox_obj_t item = ox_iternext(iter);
        if (item == OX_OBJ_STOP_ITERATION) {
            raise_too_short(i);
        }
        items[num - 1 - i] = item;
    }
    // One more item is requested to detect a surplus, so an endless iterator raises ValueError
    // instead of looping.
    if (ox_iternext(iter) != OX_OBJ_STOP_ITERATION) {
        raise_too_long(num);
    }
}

// Unpacking with a starred target. The low byte of num_in counts the targets before the star and
// the next byte those after it. The result is reversed: a, *b, c = (1, 2, 3, 4) fills items with
// 4, [2, 3], 1, so left + right + 1 entries are needed.
void ox_unpack_ex(ox_obj_t seq, size_t num_in, ox_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_t middle;
        for (;;) {
            ox_obj_get_array(seq, &len, &seq_items);
            if (len < num_left + num_right) {
                raise_too_short(len);
            }
            middle = ox_obj_new_list(len - num_left - num_right, nullptr);
            // A finaliser run by that allocation may have resized a list:
            // copy only from the array as it is now, and plan again if the
            // length changed.
            size_t len_now;
            ox_obj_get_array(seq, &len_now, &seq_items);
            if (len_now == len) {
                break;
            }
        }
        // No allocation follows from here to the return, so seq_items stays valid while it is
        // copied.
        size_t n_middle;
        ox_obj_t *middle_items;
        ox_obj_get_array(middle, &n_middle, &middle_items);
        for (size_t i = 0; i < n_middle; i++) {
            middle_items[i] = seq_items[num_left + i];
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = middle;
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        ox_obj_t item = ox_iternext(iter);
        if (item == OX_OBJ_STOP_ITERATION) {
            raise_too_short(i);
        }
        // The left values go to the top end of items, first one last, with the list's place at
        // num_right left free below them.
        items[num_right + num_left - i] = item;
    }
    // How many items will come is unknown, so all the remaining ones are collected and the
    // right-hand targets are then taken from the end. The iterator must therefore be finite.
    ox_obj_t rest = ox_obj_new_list(0, nullptr);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_list_append(rest, item);
    }
    auto list = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(rest));
    if (list->len < num_right) {
        raise_too_short(num_left);
    }
    for (size_t i = 0; i < num_right; i++) {
        items[i] = list->items[list->len - 1 - i];
    }
    // Items past len are kept null.
    for (size_t i = 0; i < num_right; i++) {
        list->items[--list->len] = OX_OBJ_NULL;
    }
    items[num_right] = rest;
}

// ---- Iteration ---------------------------------------------------------------------------

// The line reader that iterates streams: lines until an empty one.
static ox_obj_t stream_iternext(ox_obj_t self_in) {
    ox_obj_t dest[2];
    ox_load_method(self_in, OX_QSTR_readline, dest);
    ox_obj_t line = ox_call_method_n_kw(0, 0, dest);
    ox_obj_t len = ox_obj_len(line);
    // An empty line, text or bytes, marks the end of the stream; a blank line still contains its
    // newline and is passed on.
    return ox_obj_small_int_value(len) == 0 ? OX_OBJ_STOP_ITERATION : line;
}

// The next-function of a type with native iteration, or null.
static ox_fun_1_t native_iternext(const ox_obj_type_t *type) {
    // Stream iteration has both flag bits set, and the mask tells it from the two kinds with one
    // bit. The meaning of the iter slot depends on the result: a next-function, or a record
    // holding both functions.
    switch (type->flags & OX_TYPE_FLAG_ITER_IS_STREAM) {
        case OX_TYPE_FLAG_ITER_IS_STREAM:
            return stream_iternext;
        case OX_TYPE_FLAG_ITER_IS_ITERNEXT:
            return reinterpret_cast<ox_fun_1_t>(const_cast<void *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter)));
        case OX_TYPE_FLAG_ITER_IS_CUSTOM:
            return static_cast<const ox_getiter_iternext_custom_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter))->iternext;
        default:
            return nullptr;
    }
}

static ox_obj_iter_buf_t *heap_iter_buf() { return static_cast<ox_obj_iter_buf_t *>(m_malloc0(sizeof(ox_obj_iter_buf_t))); }

// Returns an iterator over o_in. One may be built inside iter_buf, so the buffer must live as long
// as the iterator; callers that keep the iterator longer pass null and get heap memory.
ox_obj_t ox_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    const ox_obj_type_t *type = ox_obj_get_type(o_in);
    // Objects with a native next-function in the slot, streams included, are their own iterators.
    if (type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o_in;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        ox_getiter_fun_t getiter;
        if (type->flags & OX_TYPE_FLAG_ITER_IS_CUSTOM) {
            getiter = static_cast<const ox_getiter_iternext_custom_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter))->getiter;
        } else {
            getiter = reinterpret_cast<ox_getiter_fun_t>(const_cast<void *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter)));
        }
        // Instance types are passed the null on, so no heap buffer is spent on them here.
        if (iter_buf == nullptr && !(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
            iter_buf = heap_iter_buf();
        }
        ox_obj_t iter = getiter(o_in, iter_buf);
        if (iter != OX_OBJ_NULL) {
            return iter;
        }
    }
    ox_obj_t dest[2];
    // Without an iter slot, or when it returned null, an object with __getitem__ is iterated by
    // index. Only then is the TypeError raised.
    ox_load_method_maybe(o_in, OX_QSTR___getitem__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = heap_iter_buf();
        }
        return ox_obj_new_getitem_iter(dest, iter_buf);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't iterable"), static_cast<qstr>(type->name));
}

// The end of iteration can show in two ways here: the stop marker is returned, or StopIteration is
// raised by a __next__ method. Callers must handle both; ox_iternext reduces them to the marker.
ox_obj_t ox_iternext_allow_raise(ox_obj_t o_in) {
    const ox_obj_type_t *type = ox_obj_get_type(o_in);
    ox_fun_1_t iternext = native_iternext(type);
    if (iternext != nullptr) {
        OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    // The time source a program set goes with its heap: the clock again.
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
        return iternext(o_in);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(o_in, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't an iterator"),
                          static_cast<qstr>(type->name));
    }
    return ox_call_method_n_kw(0, 0, dest);
}

// Native next-functions are called without a catch point, which spares its cost on each item. Only
// a __next__ method found by lookup is run under one, so that its StopIteration becomes the stop
// marker.
ox_obj_t ox_iternext(ox_obj_t o_in) {
    ox_cstack_check();
    const ox_obj_type_t *type = ox_obj_get_type(o_in);
    if (native_iternext(type) != nullptr) {
        return ox_iternext_allow_raise(o_in);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t ret = ox_iternext_allow_raise(o_in);
        nlr_pop();
        return ret;
    }
    auto exc = static_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
        // The exception's value is kept in the thread state, where code that needs the result of a
        // finished iterator can pick it up.
        OX_STATE_THREAD(stop_iteration_arg) = ox_obj_exception_get_value(exc);
        return OX_OBJ_STOP_ITERATION;
    }
    nlr_raise(exc);
}

// Generators and coroutines resume through their own machinery: this hook
// hands them over and reports true. A throw resumes with None sent.
static bool resume_generator(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val,
                             ox_vm_return_kind_t *kind) {
    if (!ox_obj_is_gen_instance(self_in)) {
        return false;
    }
    *kind = ox_obj_gen_resume(self_in, send_value != OX_OBJ_NULL ? send_value : ox_const_none, throw_value, ret_val);
    return true;
}

// Advances a generator or any other iterator by one step, either sending a value or throwing an
// exception; exactly one of the two must be given. The result says whether ret_val is a yielded
// value, the final value, or an exception to raise.
ox_vm_return_kind_t ox_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val) {
    ox_assert((send_value != OX_OBJ_NULL) != (throw_value != OX_OBJ_NULL));
    ox_vm_return_kind_t kind;
    if (resume_generator(self_in, send_value, throw_value, ret_val, &kind)) {
        return kind;
    }
    // Everything else is driven through its next-function or methods.
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    ox_obj_t dest[3];
    // Sending None is the same as asking for the next item, so plain iterators without a send
    // method work here too.
    if (send_value == ox_const_none) {
        ox_fun_1_t iternext = native_iternext(type);
        if (iternext != nullptr) {
            OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    // The time source a program set goes with its heap: the clock again.
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
            ox_obj_t ret = iternext(self_in);
            if (ret != OX_OBJ_STOP_ITERATION) {
                *ret_val = ret;
                return OX_VM_RETURN_YIELD;
            }
            // The value that came with the stop, or None if there was none, becomes the result of
            // the finished iteration.
            ox_obj_t arg = OX_STATE_THREAD(stop_iteration_arg);
            *ret_val = arg == OX_OBJ_NULL ? ox_const_none : arg;
            return OX_VM_RETURN_NORMAL;
        }
        ox_load_method_maybe(self_in, OX_QSTR___next__, dest);
        // The call has no catch point: a StopIteration from __next__ leaves this function as a
        // raised exception and not as a normal return.
        if (dest[0] != OX_OBJ_NULL) {
            *ret_val = ox_call_method_n_kw(0, 0, dest);
            return OX_VM_RETURN_YIELD;
        }
    }
    // Reached for a value other than None, or for None when the object has no __next__. An object
    // without send raises AttributeError.
    if (send_value != OX_OBJ_NULL) {
        ox_load_method(self_in, OX_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ox_call_method_n_kw(1, 0, dest);
        return OX_VM_RETURN_YIELD;
    }
    // Closing is tried first for GeneratorExit and counts as a normal end. Without a close method,
    // the exception goes on to throw like any other.
    if (ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
        ox_load_method_maybe(self_in, OX_QSTR_close, dest);
        if (dest[0] != OX_OBJ_NULL) {
            *ret_val = ox_call_method_n_kw(0, 0, dest);
            return OX_VM_RETURN_NORMAL;
        }
    }
    ox_load_method_maybe(self_in, OX_QSTR_throw, dest);
    if (dest[0] != OX_OBJ_NULL) {
        dest[2] = throw_value;
        *ret_val = ox_call_method_n_kw(1, 0, dest);
        return OX_VM_RETURN_YIELD;
    }
    // With neither method the exception is handed back in ret_val. StopIteration is replaced by
    // RuntimeError, because the caller would otherwise take it for an ordinary end of iteration.
    if (ox_obj_exception_match(throw_value, &ox_type_StopIteration)) {
        *ret_val = ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = ox_make_raise_obj(throw_value);
    }
    return OX_VM_RETURN_EXCEPTION;
}

// ---- Import ------------------------------------------------------------------------------------

ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level) {
    ox_obj_t args[5] = {OX_OBJ_NEW_QSTR(name), OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), ox_const_none, fromlist,
                        level};
    if (OX_STATE_VM(ox_module_builtins_override_dict) != nullptr) {
        ox_map_elem_t *elem = map_lookup_qstr(&OX_STATE_VM(ox_module_builtins_override_dict)->map, OX_QSTR___import__);
        if (elem != nullptr) {
            return ox_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ox_builtin___import___default(5, args);
}

ox_obj_t ox_import_from(ox_obj_t module, qstr name) {
    ox_obj_t dest[2];
    ox_load_method_maybe(module, name, dest);
    // A self in dest[1] means that the name resolved to a method, which has to be bound before it
    // can be stored under a name.
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OX_OBJ_NULL) {
        return dest[0];
    }
    // A package: the name may be a submodule not imported yet.
    ox_load_method_maybe(module, OX_QSTR___path__, dest);
    // Only packages have __path__, so for a plain module the name is simply missing.
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("can't import name %q"), name);
    }
    ox_obj_t pkg_name_obj = ox_load_attr(module, OX_QSTR___name__);
    size_t pkg_len;
    const char *pkg_name = ox_obj_str_get_data(pkg_name_obj, &pkg_len);
    size_t name_len;
    const char *name_str = reinterpret_cast<const char *>(qstr_data(name, &name_len));
    // For name "mod" in package "pkg" this is 3 + 1 + 3 = 7 bytes. No terminator is added, since
    // the length is passed along with the text.
    size_t dotted_len = ox_checked_size_add(ox_checked_size_add(pkg_len, 1), name_len);
    auto dotted = static_cast<char *>(ox_pystack_alloc(dotted_len));
    memcpy(dotted, pkg_name, pkg_len);
    dotted[pkg_len] = '.';
    memcpy(dotted + pkg_len + 1, name_str, name_len);
    qstr dotted_q = qstr_from_strn(dotted, dotted_len);
    ox_pystack_free(dotted);
    // Any fromlist that is true makes an import return the submodule itself instead of the top
    // package; its contents do not matter here. Level 0 makes the dotted name absolute.
    return ox_import_name(dotted_q, ox_const_true, OX_OBJ_NEW_SMALL_INT(0));
}

void ox_import_all(ox_obj_t module) {
    ox_obj_t dict = ox_load_attr(module, OX_QSTR___dict__);
    ox_map_t *map = ox_obj_dict_get_map(dict);
    for (size_t i = 0; i < map->alloc; i++) {
        // A module's dict may have been given keys that are not names.
        if (!ox_map_slot_is_filled(map, i) || !ox_obj_is_str(map->table[i].key)) {
            continue;
        }
        qstr name = ox_obj_str_get_qstr(map->table[i].key);
        // Names with a leading underscore are private to the module and are not copied. The rest
        // go into the current locals, where they replace names that exist already.
        if (*qstr_str(name) != '_') {
            ox_store_name(name, map->table[i].value);
        }
    }
}

// ---- Raising -------------------------------------------------------------------------------------

ox_obj_t ox_make_raise_obj(ox_obj_t o) {
    if (ox_obj_is_exception_type(o)) {
        o = ox_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (ox_obj_is_exception_instance(o)) {
        return o;
    }
    return ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("exceptions must derive from BaseException"));
}

// Does not return: control goes to the newest catch point, and the raise helpers below all end
// here.
void nlr_raise(ox_obj_t o) { nlr_jump(OX_OBJ_TO_PTR(o)); }

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    // A null message makes an exception without arguments, so its text is empty.
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list argptr) {
    nlr_raise(ox_obj_new_exception_msg_vlist(exc_type, fmt, argptr));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ox_raise_msg_vlist(exc_type, fmt, ap);
}

// The name is pasted into both the function and the exception type, so each use below needs a type
// called ox_type_ plus that name.
#define OX_DEFINE_RAISE(name) \
    void ox_raise_##name(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_##name, msg); }
// The variant with a format string; its arguments are passed on as a va_list to build the message.
#define OX_DEFINE_RAISE_VARG(name) \
    void ox_raise_##name##_varg(ox_rom_error_text_t fmt, ...) { \
        va_list ap; \
        va_start(ap, fmt); \
        ox_raise_msg_vlist(&ox_type_##name, fmt, ap); \
    }
OX_DEFINE_RAISE(ValueError)
OX_DEFINE_RAISE(TypeError)
OX_DEFINE_RAISE(AttributeError)
OX_DEFINE_RAISE(RuntimeError)
OX_DEFINE_RAISE(IndexError)
OX_DEFINE_RAISE(NotImplementedError)
OX_DEFINE_RAISE_VARG(ValueError)
OX_DEFINE_RAISE_VARG(TypeError)
OX_DEFINE_RAISE_VARG(RuntimeError)
OX_DEFINE_RAISE_VARG(IndexError)
OX_DEFINE_RAISE_VARG(NotImplementedError)

void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    nlr_raise(ox_obj_new_exception_args(exc_type, 1, &arg));
}

void ox_raise_StopIteration(ox_obj_t arg) {
    // Null means no value at all. None is passed on as an argument like any other object.
    if (arg == OX_OBJ_NULL) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    ox_raise_type_arg(&ox_type_StopIteration, arg);
}

void ox_raise_OSError(int errno_) { ox_raise_type_arg(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)); }

void ox_raise_OSError_errno_str(int errno_, ox_obj_t str) {
    // The error number stays the first argument, as in ox_raise_OSError; the text comes second.
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(ox_obj_new_exception_args(&ox_type_OSError, 2, args));
}

void ox_raise_TypeError_int_conversion(ox_const_obj_t arg) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(arg));
}

void ox_raise_ZeroDivisionError() { ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero")); }

void ox_raise_recursion_depth() {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("maximum recursion depth exceeded"));
}
