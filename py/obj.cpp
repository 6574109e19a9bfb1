// Generic object operations: type of a handle, printing, truth, equality,
// conversions to native numbers, array access, indexing, identity, length,
// subscription and buffer access.
#include "py/obj.h"

#include "py/gc.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/oxhal.h"
#include "py/runtime.h"

// Each operation here takes a handle of whatever type, finds its type with ox_obj_get_type and
// calls the matching slot, such as print, unary_op, binary_op, subscr or buffer. A slot that is
// absent, or that returns OX_OBJ_NULL, means the type doesn't support the operation, and the
// function then uses a default or raises. The conversions and length come in pairs: the _maybe
// form reports failure in its return value, and the plain form wraps it and raises TypeError.
// Truth builds on length, and ox_obj_equal builds on both equality and truth.
const ox_obj_type_t *const ox_obj_immediate_types[4] = {
    &ox_type_str, &ox_type_NoneType, &ox_type_str, &ox_type_bool,
};

const char *ox_obj_get_type_str(ox_const_obj_t o) { return qstr_str(ox_obj_get_type(o)->name); }

void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type) {
    // Heap blocks always come zeroed, so only raise-on-failure and
    // scan-for-pointers are asked for.
    ox_obj_base_t *base =
        static_cast<ox_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
    // The type goes into the ox_obj_base_t at the start of the block, so num_bytes must cover at
    // least that header. The caller fills in the other fields, which read as zero until then.
    base->type = type;
    return base;
}

void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type) {
    ox_obj_base_t *base = static_cast<ox_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// Example: a base of 8 bytes with 3 items of 4 bytes asks for 20 bytes. With a 32-bit size_t,
// 0x40000000 items of 4 bytes would multiply to 2**32 and wrap to 0, leaving room for the base
// alone.
void *ox_obj_malloc_var_helper(size_t base_size, size_t item_size, size_t num_items,
                               const ox_obj_type_t *type) {
    // The counts come from user input (tuple sizes, repetition), so the
    // size is checked rather than allowed to wrap to a small block.
    size_t n = ox_checked_size_add(base_size, ox_checked_size_mul(item_size, num_items));
    return ox_obj_malloc_helper(n, type);
}

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    // Deep or huge structures stay interruptible and cannot overflow the C stack.
    ox_cstack_check();
    background_callback_run_all();
    // The callbacks just run may have left an exception pending. Returning without output lets the
    // print calls around this one finish early, so what has been printed by then may be
    // incomplete.
    if (OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL) {
        return;
    }
    // Tested before the type lookup, because a null handle has no type to read.
    if (o == OX_OBJ_NULL) {
        ox_print_str(print, "(nil)");
        return;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // JSON output is refused for a type that doesn't declare support, rather than falling back to
    // text that isn't JSON. Text already written for an enclosing container stays written when
    // this raises.
    if (kind == PRINT_JSON && !(type->flags & OX_TYPE_FLAG_PRINT_JSON)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %q to %q"), type->name,
                          static_cast<qstr>(OX_QSTR_json));
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, print)) {
        OX_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ox_printf(print, "<%q>", static_cast<qstr>(type->name));
    }
}

void ox_obj_print(ox_obj_t o, ox_print_kind_t kind) { ox_obj_print_helper(&ox_sys_stdout_print, o, kind); }

bool ox_obj_is_true(ox_obj_t o) {
    if (o == ox_const_false || o == ox_const_none) {
        return false;
    }
    if (o == ox_const_true) {
        return true;
    }
    if (ox_obj_is_small_int(o)) {
        return ox_obj_small_int_value(o) != 0;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // The type's own answer takes precedence over its length. OX_OBJ_NULL means that it gives
    // none, and the length is tried next.
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_BOOL, o);
        if (result != OX_OBJ_NULL) {
            // Compared by identity: a slot must return ox_const_true itself, as another object
            // counts as false even if it is truthy.
            return result == ox_const_true;
        }
    }
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len != OX_OBJ_NULL) {
        return ox_obj_small_int_value(len) != 0;
    }
    // An object with neither a truth value nor a length is true.
    return true;
}

// The call slot whose presence alone doesn't prove that an object is callable. While this is null,
// ox_obj_is_callable skips the __call__ lookup and accepts every type that has a call slot.
ox_call_fun_t ox_obj_instance_call_slot = nullptr;

bool ox_obj_is_callable(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // A type with this shared slot has it whether or not the object defines __call__, so the
    // method itself is looked up. With other types the slot is proof enough.
    if (ox_obj_instance_call_slot != nullptr && OX_OBJ_TYPE_GET_SLOT(type, call) == ox_obj_instance_call_slot) {
        ox_obj_t dest[2];
        ox_load_method_maybe(o, OX_QSTR___call__, dest);
        return dest[0] != OX_OBJ_NULL;
    }
    return true;
}

// For OX_BINARY_OP_NOT_EQUAL the two results are swapped, so below "yes" stands for "the operands
// are equal" under either operator.
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2) {
    ox_obj_t yes = ox_const_true, no = ox_const_false;
    if (op == OX_BINARY_OP_NOT_EQUAL) {
        yes = ox_const_false;
        no = ox_const_true;
    }
    // An object equals itself unless its type is flagged as not reflexive, as is needed for a
    // value like NaN, which differs from itself.
    if (o1 == o2 && (ox_obj_is_small_int(o1) || !(ox_obj_get_type(o1)->flags & OX_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return yes;
    }
    // Pass 0 asks the type of o1, pass 1 that of o2. When o1 is a str or small int and o2 is of
    // another kind, pass 0 is skipped: for 1 == x, only the type of x is asked.
    int pass = 0;
    if (ox_obj_is_str(o1)) {
        if (ox_obj_is_str(o2)) {
            return ox_obj_str_equal(o1, o2) ? yes : no;
        }
        pass = 1;
    } else if (ox_obj_is_small_int(o1)) {
        if (ox_obj_is_small_int(o2)) {
            // Small ints keep their value in the handle, and identical handles were answered
            // above, so these two differ.
            return no;
        }
        pass = 1;
    }
    // Containers compare their items through here: nesting (or a cycle of
    // dicts) recurses in C.
    ox_cstack_check();
    for (; pass < 2; pass++) {
        // The second pass asks o2's type with o2 as the left operand.
        ox_obj_t a = pass == 0 ? o1 : o2;
        ox_obj_t b = pass == 0 ? o2 : o1;
        const ox_obj_type_t *type = ox_obj_get_type(a);
        // A slot sees an operand of a foreign type only if its type has the flag for it. Without
        // the flag, a slot may rely on both operands having its own type.
        if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) || ox_obj_get_type(b) == type)) {
            ox_binary_op_fun_t binary_op = OX_OBJ_TYPE_GET_SLOT(type, binary_op);
            // Only types with this flag are asked for "not equal" directly. If they decline, or
            // lack the flag, the equality answer is inverted instead.
            if (op == OX_BINARY_OP_NOT_EQUAL && (type->flags & OX_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
                ox_obj_t r = binary_op(OX_BINARY_OP_NOT_EQUAL, a, b);
                if (r != OX_OBJ_NULL) {
                    return r;
                }
            }
            ox_obj_t r = binary_op(OX_BINARY_OP_EQUAL, a, b);
            if (r != OX_OBJ_NULL) {
                if (op == OX_BINARY_OP_EQUAL) {
                    // Returned as the slot gave it, so it need not be a bool. ox_obj_equal passes
                    // it through ox_obj_is_true for that reason.
                    return r;
                }
                return ox_obj_is_true(r) ? yes : no;
            }
        }
    }
    // Neither type gave an answer, so identity decides.
    return o1 == o2 ? yes : no;
}

bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2) {
    return ox_obj_is_true(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, o1, o2));
}

// False and True convert to 0 and 1. *value is written only on success, so a caller must not read
// it after a false return.
bool ox_obj_get_int_maybe(ox_const_obj_t arg, ox_int_t *value) {
    if (arg == ox_const_false) {
        *value = 0;
    } else if (arg == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(arg)) {
        *value = ox_obj_small_int_value(arg);
    } else if (ox_obj_is_exact_type(arg, &ox_type_int)) {
        *value = ox_obj_int_get_checked(arg);
    } else {
        ox_obj_t res = ox_unary_op(OX_UNARY_OP_INT_MAYBE, const_cast<ox_obj_t>(arg));
        if (res == OX_OBJ_NULL) {
            return false;
        }
        *value = ox_obj_int_get_checked(res);
    }
    return true;
}

ox_int_t ox_obj_get_int(ox_const_obj_t arg) {
    ox_int_t value;
    if (!ox_obj_get_int_maybe(arg, &value)) {
        ox_raise_TypeError_int_conversion(arg);
    }
    return value;
}

// An int too large for ox_int_t is cut down rather than range-checked. Anything that isn't an int
// takes the path of ox_obj_get_int, including its TypeError.
ox_int_t ox_obj_get_int_truncated(ox_const_obj_t arg) {
    if (ox_obj_is_int(arg)) {
        return ox_obj_int_get_truncated(arg);
    }
    return ox_obj_get_int(arg);
}

bool ox_obj_get_float_maybe(ox_obj_t arg, ox_float_t *value) {
    if (arg == ox_const_false) {
        *value = 0;
    } else if (arg == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(arg)) {
        *value = static_cast<ox_float_t>(ox_obj_small_int_value(arg));
    } else if (ox_obj_is_float(arg)) {
        *value = ox_obj_float_get(arg);
    } else if (ox_obj_is_exact_type(arg, &ox_type_int)) {
        *value = ox_obj_int_as_float_impl(arg);
    } else {
        ox_obj_t res = ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, arg);
        // The result's type is checked too: a conversion that yields something other than a float
        // counts as a failure.
        if (res == OX_OBJ_NULL || !ox_obj_is_float(res)) {
            return false;
        }
        *value = ox_obj_float_get(res);
    }
    return true;
}

ox_float_t ox_obj_get_float(ox_obj_t arg) {
    ox_float_t value;
    if (!ox_obj_get_float_maybe(arg, &value)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to float"), ox_obj_get_type_str(arg));
    }
    return value;
}

bool ox_obj_get_complex_maybe(ox_obj_t arg, ox_float_t *real, ox_float_t *imag) {
    // Real numbers are tried first and get a zero imaginary part: 3 gives 3.0 and 0.
    if (ox_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (!ox_obj_is_exact_type(arg, &ox_type_complex)) {
        arg = ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, arg);
        if (arg == OX_OBJ_NULL || !ox_obj_is_exact_type(arg, &ox_type_complex)) {
            return false;
        }
    }
    ox_obj_complex_get(arg, real, imag);
    return true;
}

void ox_obj_get_complex(ox_obj_t arg, ox_float_t *real, ox_float_t *imag) {
    if (!ox_obj_get_complex_maybe(arg, real, imag)) {
        // ox_obj_get_complex_maybe replaces only its own copy of arg, so the message names the
        // type of the object that was passed in.
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to complex"), ox_obj_get_type_str(arg));
    }
}

void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // A tuple is recognised by its iterator function, so other types that share it are accepted as
    // well. The flags are tested first because they change what the iter slot holds. Lists must be
    // of the exact type.
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)) &&
        OX_OBJ_TYPE_GET_SLOT_RAW(type, iter) == reinterpret_cast<const void *>(ox_obj_tuple_getiter)) {
        ox_obj_tuple_get(o, len, items);
    } else if (ox_obj_is_exact_type(o, &ox_type_list)) {
        ox_obj_list_get(o, len, items);
    } else {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("object '%s' isn't a tuple or list"),
                          ox_obj_get_type_str(o));
    }
}

void ox_obj_get_array_fixed_n(ox_obj_t o, size_t len, ox_obj_t **items) {
    size_t seq_len;
    ox_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("requested length %d but object has length %d"),
                          static_cast<int>(len), static_cast<int>(seq_len));
    }
}

// With len 5, index -2 gives 3 in both modes. As a slice bound, -7 is clamped to 0 and 9 to 5, so
// the result may equal len and must not be used to read an item. Otherwise both raise IndexError.
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice) {
    ox_int_t i;
    if (ox_obj_is_small_int(index)) {
        i = ox_obj_small_int_value(index);
    } else if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q indices must be integers, not %s"),
                          static_cast<qstr>(type->name), ox_obj_get_type_str(index));
    }
    // Work in a wider type so that adding len cannot overflow.
    int64_t pos = i;
    if (pos < 0) {
        pos += static_cast<int64_t>(len);
    }
    if (is_slice) {
        if (pos < 0) {
            pos = 0;
        } else if (pos > static_cast<int64_t>(len)) {
            pos = static_cast<int64_t>(len);
        }
    } else if (pos < 0 || pos >= static_cast<int64_t>(len)) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_index));
    }
    return static_cast<size_t>(pos);
}

ox_obj_t ox_obj_id(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return ox_obj_new_int(static_cast<ox_int_t>(ox_obj_word(o)));
    }
    ox_uint_t addr = ox_obj_word(o);
    if (addr <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(addr);
    }
    // Made from the unsigned word, since an address with its top bit set would turn negative as an
    // ox_int_t.
    return ox_obj_new_int_from_uint(addr);
}

ox_obj_t ox_obj_len(ox_obj_t o) {
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("object of type '%s' has no len()"), ox_obj_get_type_str(o));
    }
    return len;
}

ox_obj_t ox_obj_len_maybe(ox_obj_t o) {
    if (ox_obj_is_exact_type(o, &ox_type_bytes)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(o))->len);
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_LEN, o);
    }
    return OX_OBJ_NULL;
}

// The value argument selects the operation: OX_OBJ_NULL deletes, OX_OBJ_SENTINEL loads, and any
// other handle is stored. A slot returns OX_OBJ_NULL for an operation it doesn't support, so a
// successful store or deletion must also return a non-null handle.
ox_obj_t ox_obj_subscr(ox_obj_t base, ox_obj_t index, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(base);
    if (OX_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ox_obj_t ret = OX_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        // A subscr slot that recursed too deep may have run over the stack
        // limit's guard word; the board cannot continue safely then.
        if (!stack_ok()) {
            reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
        }
        if (ret != OX_OBJ_NULL) {
            return ret;
        }
    }
    if (value == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object doesn't support item deletion"),
                          ox_obj_get_type_str(base));
    } else if (value == OX_OBJ_SENTINEL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't subscriptable"), ox_obj_get_type_str(base));
    } else {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object doesn't support item assignment"),
                          ox_obj_get_type_str(base));
    }
}

bool ox_get_buffer(ox_obj_t obj, ox_buffer_info_t *bufinfo, unsigned flags) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    // The slot returns 0 on success. The mask keeps OX_BUFFER_RAISE_IF_UNSUPPORTED from it, as
    // that flag is handled here once the slot has failed.
    if (OX_OBJ_TYPE_HAS_SLOT(type, buffer) && OX_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & OX_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & OX_BUFFER_RAISE_IF_UNSUPPORTED) {
        ox_raise_TypeError(OX_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ox_get_buffer_raise(ox_obj_t obj, ox_buffer_info_t *bufinfo, unsigned flags) {
    (void)ox_get_buffer(obj, bufinfo, flags | OX_BUFFER_RAISE_IF_UNSUPPORTED);
}

ox_obj_t ox_identity(ox_obj_t self) { return self; }

ox_obj_t ox_generic_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    switch (op) {
        case OX_UNARY_OP_HASH:
            // The hash comes from the handle, not the contents, so two distinct objects on the
            // heap hash differently even if they compare equal. This suits only types that compare
            // by identity.
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(o_in)));
        default:
            return OX_OBJ_NULL;
    }
}
