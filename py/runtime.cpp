// Runtime operations over native objects: VM start, method lookup,
// operator dispatch, calls, iteration and the raise helpers.
#include "py/runtime.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"

ox_state_ctx_t ox_state_ctx;

void ox_init() {
    qstr_init();
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_kbd_exception), &ox_type_KeyboardInterrupt);
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_reload_exception), &ox_type_ReloadException);
    OX_STATE_VM(ox_optimise_value) = 0;
    ox_obj_dict_init(&OX_STATE_VM(ox_loaded_modules_dict), 3);
    ox_obj_dict_init(&OX_STATE_VM(dict_main), 1);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    OX_STATE_THREAD(dict_locals) = OX_STATE_THREAD(dict_globals) = &OX_STATE_VM(dict_main);
    OX_STATE_VM(ox_module_builtins_override_dict) = nullptr;
    ox_obj_t empty = OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY);
    OX_STATE_VM(sys_mutable)[0] = ox_obj_new_list(1, &empty);
    ox_obj_list_init(&OX_STATE_VM(ox_sys_argv_obj), 0);
}

void ox_deinit() {}

void ox_background_callbacks_run() {}

// ---- Attributes ------------------------------------------------------------

void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest) {
    (void)type;
    const ox_obj_type_t *mtype = ox_obj_get_type(member);
    if (mtype->flags & OX_TYPE_FLAG_BINDS_SELF) {
        dest[0] = member;
        dest[1] = self;
    } else {
        dest[0] = member;
    }
}

void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (attr == OX_QSTR___class__) {
        dest[0] = OX_OBJ_FROM_PTR(type);
        return;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        OX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        dest[1] = OX_OBJ_NULL;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        ox_map_t *locals_map = ox_obj_dict_get_map(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict)));
        ox_map_elem_t *elem = ox_map_lookup(locals_map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            ox_convert_member_lookup(obj, type, elem->value, dest);
        }
    }
}

void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(base, attr, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("'%s' object has no attribute '%q'"),
                          ox_obj_get_type_str(base), attr);
    }
}

ox_obj_t ox_load_attr(ox_obj_t base, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method(base, attr, dest);
    if (dest[1] == OX_OBJ_NULL) {
        return dest[0];
    }
    ox_raise_NotImplementedError(OX_ERROR_TEXT("bound methods"));
}

// ---- Operators ---------------------------------------------------------------

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(arg));
    }
    if (ox_obj_is_small_int(arg) || op == OX_UNARY_OP_INT_MAYBE) {
        if (ox_obj_is_int(arg)) {
            return ox_obj_int_unary_op(op, arg);
        }
    }
    if (ox_obj_is_qstr(arg) && op == OX_UNARY_OP_HASH) {
        return OX_OBJ_NEW_SMALL_INT(qstr_hash(ox_obj_qstr_value(arg)));
    }
    const ox_obj_type_t *type = ox_obj_get_type(arg);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    if (op == OX_UNARY_OP_HASH) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(arg)));
    }
    if (op >= OX_UNARY_OP_INT_MAYBE && op <= OX_UNARY_OP_COMPLEX_MAYBE) {
        return OX_OBJ_NULL;
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported type for %q: '%s'"),
                      static_cast<qstr>(OX_QSTR___neg__), ox_obj_get_type_str(arg));
}

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL || op == OX_BINARY_OP_NOT_EQUAL) {
        return ox_obj_equal_not_equal(op, lhs, rhs);
    }
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported types for %q: '%s', '%s'"),
                      static_cast<qstr>(OX_QSTR___add__), ox_obj_get_type_str(lhs), ox_obj_get_type_str(rhs));
}

// ---- Calls ---------------------------------------------------------------------

ox_obj_t ox_call_function_n_kw(ox_obj_t fun_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun_in);
    if (OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return OX_OBJ_TYPE_GET_SLOT(type, call)(fun_in, n_args, n_kw, args);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't callable"), ox_obj_get_type_str(fun_in));
}

ox_obj_t ox_call_function_0(ox_obj_t fun) { return ox_call_function_n_kw(fun, 0, 0, nullptr); }

ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) { return ox_call_function_n_kw(fun, 1, 0, &arg); }

ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    int adjust = (args[1] == OX_OBJ_NULL) ? 0 : 1;
    return ox_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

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

// ---- Iteration -----------------------------------------------------------------

ox_obj_t ox_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    const ox_obj_type_t *type = ox_obj_get_type(o_in);
    if ((type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) == OX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o_in;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        if (type->flags & OX_TYPE_FLAG_ITER_IS_CUSTOM) {
            auto custom = static_cast<const ox_getiter_iternext_custom_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter));
            return custom->getiter(o_in, iter_buf);
        }
        auto getiter = reinterpret_cast<ox_getiter_fun_t>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter));
        return getiter(o_in, iter_buf);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't iterable"), ox_obj_get_type_str(o_in));
}

ox_obj_t ox_iternext_allow_raise(ox_obj_t o_in) {
    ox_cstack_check();
    const ox_obj_type_t *type = ox_obj_get_type(o_in);
    if (type->flags & OX_TYPE_FLAG_ITER_IS_CUSTOM) {
        auto custom = static_cast<const ox_getiter_iternext_custom_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter));
        return custom->iternext(o_in);
    }
    if (type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return reinterpret_cast<ox_fun_1_t>(OX_OBJ_TYPE_GET_SLOT_RAW(type, iter))(o_in);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't an iterator"), ox_obj_get_type_str(o_in));
}

ox_obj_t ox_iternext(ox_obj_t o_in) { return ox_iternext_allow_raise(o_in); }

// ---- Raising -------------------------------------------------------------------

ox_obj_t ox_make_raise_obj(ox_obj_t o) {
    if (ox_obj_is_exception_type(o)) {
        return ox_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (ox_obj_is_exception_instance(o)) {
        return o;
    }
    return ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("exceptions must derive from BaseException"));
}

void nlr_raise(ox_obj_t o) { nlr_jump(OX_OBJ_TO_PTR(o)); }

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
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

#define OX_DEFINE_RAISE(name) \
    void ox_raise_##name(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_##name, msg); }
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
    if (arg == ox_const_none) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    ox_raise_type_arg(&ox_type_StopIteration, arg);
}

void ox_raise_OSError(int errno_) { ox_raise_type_arg(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)); }

void ox_raise_OSError_errno_str(int errno_, ox_obj_t str) {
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

// ---- Printing exceptions -------------------------------------------------------

void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    (void)limit;
    if (ox_obj_is_exception_instance(exc)) {
        size_t n, *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            ox_print_str(print, "Traceback (most recent call last):\n");
            for (int i = static_cast<int>(n) - 3; i >= 0; i -= 3) {
                ox_printf(print, "  File \"%q\", line %d", static_cast<qstr>(values[i]), static_cast<int>(values[i + 1]));
                if (values[i + 2] != 0) {
                    ox_printf(print, ", in %q\n", static_cast<qstr>(values[i + 2]));
                } else {
                    ox_print_str(print, "\n");
                }
            }
        }
    }
    ox_obj_print_helper(print, exc, PRINT_EXC);
    ox_print_str(print, "\n");
}

void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc) { ox_obj_print_exception_with_limit(print, exc, 0); }
