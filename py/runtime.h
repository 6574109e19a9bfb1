// Runtime operations: VM start, names, attributes and method binding,
// operators, calls, unpacking, iteration, resuming, import, pending work
// and the raise helpers.
#pragma once

#include <cstdarg>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/state.h"

enum ox_handle_pending_behaviour_t {
    OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 0,
    OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    OX_HANDLE_PENDING_CALLBACKS_ONLY = 2,
};

enum ox_vm_return_kind_t {
    OX_VM_RETURN_NORMAL = 0,
    OX_VM_RETURN_YIELD = 1,
    OX_VM_RETURN_EXCEPTION = 2,
};

// Wraps a native method looked up on its class (not on an instance), so
// that a call checks the type of its first argument.
struct ox_obj_checked_fun_t {
    ox_obj_base_t base;
    const ox_obj_type_t *type;
    ox_obj_t fun;
};
extern const ox_obj_type_t ox_type_checked_fun;
ox_obj_t ox_obj_new_checked_fun(const ox_obj_type_t *type, ox_obj_t fun);

// staticmethod and classmethod: a function that attribute lookup does not
// bind, or binds to the class instead of the instance.
struct ox_obj_static_class_method_t {
    ox_obj_base_t base;
    ox_obj_t fun;
};

// Operator method names as qstr numbers of the static pool (8 bits each),
// 0 where an operator has none.
extern const byte ox_unary_op_method_name[];
extern const byte ox_binary_op_method_name[];

void ox_init();
void ox_deinit();

// Stack check.
void ox_stack_ctrl_init();
void ox_stack_set_top(void *top);
void ox_stack_set_limit(size_t limit);
size_t ox_stack_usage();
void ox_cstack_check();
OX_NORETURN void ox_raise_recursion_depth();
// The same check in line, for the call path (the stack grows down; a frame
// above the recorded top uses nothing; a limit of 0 is not armed yet).
static inline void ox_cstack_check_inline() {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t top = reinterpret_cast<uintptr_t>(OX_STATE_THREAD(stack_top));
    size_t limit = OX_STATE_THREAD(stack_limit);
    if (limit != 0 && top > here && top - here >= limit) {
        ox_raise_recursion_depth();
    }
}

// Pending work and event waits.
void ox_sched_keyboard_interrupt();
// Whether an exception is pending for the main thread (a Ctrl-C or a
// reload waiting to be raised): waits end early when it is.
bool ox_hal_is_interrupted();
void ox_handle_pending(ox_handle_pending_behaviour_t behaviour);
void ox_event_handle_nowait();
void ox_event_wait_indefinite();
void ox_event_wait_ms(size_t timeout_ms);

// Names.
ox_obj_t ox_load_name(qstr qst);
ox_obj_t ox_load_global(qstr qst);
void ox_store_name(qstr qst, ox_obj_t obj);
void ox_delete_name(qstr qst);
void ox_store_global(qstr qst, ox_obj_t obj);
void ox_delete_global(qstr qst);
ox_obj_t ox_load_build_class();
// The map of the builtins module's globals, which global lookup consults
// after the override dict; null while the builtins module does not exist.
ox_map_t *ox_builtins_module_map();

// Attributes and methods.
ox_obj_t ox_load_attr(ox_obj_t base, qstr attr);
void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_load_method_maybe(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc);
void ox_convert_member_lookup(ox_obj_t obj, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest);
void ox_store_attr(ox_obj_t base, qstr attr, ox_obj_t val);

// Operators.
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// Calls.
ox_obj_t ox_call_function_0(ox_obj_t fun);
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2);
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args);
// args = [fun, self (when have_self), positional args, keyword pairs,
// star map]; n_args_n_kw holds n_args in bits 0..7 and n_kw in bits 8..15.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args);
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);

// Executing source: lex is parsed as input_kind and compiled (REPL mode for
// OX_PARSE_SINGLE_INPUT) with globals and locals installed as the current
// ones; with globals given the module function is run and its result
// returned, without them the function itself. The previous globals and
// locals are restored on both the normal and the exceptional path.
struct ox_lexer_t;
enum ox_parse_input_kind_t {
    OX_PARSE_SINGLE_INPUT = 0,
    OX_PARSE_FILE_INPUT = 1,
    OX_PARSE_EVAL_INPUT = 2,
};
ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals);

// Installs globals and locals as the current dicts until the matching
// ox_globals_locals_pop. node lives in the caller's frame and brings the
// previous dicts back also when a raise passes through that frame.
void ox_globals_locals_push(nlr_jump_callback_node_globals_locals_t *node, ox_obj_dict_t *globals,
                            ox_obj_dict_t *locals);
void ox_globals_locals_pop();

// Unpacking: items receive the values in reverse order.
void ox_unpack_sequence(ox_obj_t seq, size_t num, ox_obj_t *items);
void ox_unpack_ex(ox_obj_t seq, size_t num, ox_obj_t *items);

// Iteration.
ox_obj_t ox_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
ox_obj_t ox_iternext_allow_raise(ox_obj_t o);
ox_obj_t ox_iternext(ox_obj_t o);
ox_vm_return_kind_t ox_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val);
// The built-in next(iterator[, default]).
extern const struct ox_obj_fun_builtin_var_t ox_builtin_next_obj;

// Import.
ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level);
ox_obj_t ox_import_from(ox_obj_t module, qstr name);
void ox_import_all(ox_obj_t module);

// Special methods as callable objects: subscription load, store and delete
// and the container test, for the locals dicts of native types.
extern const struct ox_obj_fun_builtin_fixed_t ox_op_getitem_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_op_setitem_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_op_delitem_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_op_contains_obj;

// Raising. Messages are constant texts (OX_ERROR_TEXT); the varg forms
// format them with the ox_printf directives.
OX_NORETURN void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list argptr);
OX_NORETURN void ox_raise_ValueError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_ValueError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_TypeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_TypeError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_AttributeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_RuntimeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_RuntimeError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_IndexError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_IndexError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_NotImplementedError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_NotImplementedError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg);
OX_NORETURN void ox_raise_StopIteration(ox_obj_t arg);
OX_NORETURN void ox_raise_OSError(int errno_);
OX_NORETURN void ox_raise_OSError_errno_str(int errno_, ox_obj_t str);
OX_NORETURN void ox_raise_TypeError_int_conversion(ox_const_obj_t arg);
OX_NORETURN void ox_raise_ZeroDivisionError();
// The object a raise statement raises: a class is instantiated without
// arguments; anything that is not an exception becomes a TypeError.
ox_obj_t ox_make_raise_obj(ox_obj_t o);
// Raises the exception object o.
OX_NORETURN void nlr_raise(ox_obj_t o);
