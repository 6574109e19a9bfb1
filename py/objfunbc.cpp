// Bytecode functions: the function type and its call (a code state on the
// pystack, run by the interpreter), argument binding into the parameter
// slots, and functions and closures made from raw codes.
#include <cstring>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objcell.h"
#include "py/objclosure.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/state.h"
#include "py/vm.h"

// A call decodes the prelude at the head of the bytecode, sizes a code state from it, binds the
// arguments into the state's slots and runs the interpreter with the globals of the function's
// module. Binding relies on null meaning "not given yet": caller values go in first, then
// defaults, then the checks for missing parameters, and only at the end are captured locals
// wrapped in cells. Generator and coroutine wraps share the function object's layout and this
// binding, but differ in their type and hence in what a call does.
static ox_obj_fun_bc_t *as_fun(ox_obj_t o) { return static_cast<ox_obj_fun_bc_t *>(OX_OBJ_TO_PTR(o)); }

bool ox_obj_is_fun_bc(ox_const_obj_t o) {
    // These three types share the ox_obj_fun_bc_t layout, so a true answer means the handle may be
    // cast to it.
    return ox_obj_is_exact_type(o, &ox_type_fun_bc) || ox_obj_is_exact_type(o, &ox_type_gen_wrap) ||
           ox_obj_is_exact_type(o, &ox_type_coro_wrap);
}

qstr ox_obj_fun_bc_get_name(const ox_obj_fun_bc_t *fun) {
    // The prelude can only be read in order, as each decoder moves ip forward. Behind the
    // signature and the sizes, the first encoded number is the function's own name, an index into
    // the module's qstr table.
    const byte *ip = fun->bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    size_t n_info, n_cell;
    ox_bc_prelude_size_decode(&ip, &n_info, &n_cell);
    return fun->context->constants.qstr_table[ox_decode_uint(&ip)];
}

// ---- Argument binding ------------------------------------------------------------

OX_NORETURN static void raise_takes_positional(size_t expected, size_t given) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                      static_cast<int>(expected), static_cast<int>(given));
}

OX_NORETURN static void raise_multiple_values(qstr name) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function got multiple values for argument '%q'"), name);
}

// A keyword name as a qstr handle (the runtime passes them interned; a str
// object from native code is interned here).
static ox_obj_t keyword_name(ox_obj_t name) {
    if (ox_obj_is_qstr(name)) {
        return name;
    }
    return OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(name));
}

// The locals that inner functions close over become cells holding their
// value (a parameter's cell holds the argument); the first instruction
// follows the cell list.
static void setup_cells(ox_code_state_t *code_state, const byte *ip, size_t n_cell) {
    const size_t n_state = code_state->n_state;
    ox_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_cell; i++) {
        size_t local_num = *ip++;
        if (local_num >= n_state) {
            ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("malformed bytecode"));
        }
        fastn[-static_cast<ox_int_t>(local_num)] = ox_obj_new_cell(fastn[-static_cast<ox_int_t>(local_num)]);
    }
    code_state->ip = ip;
}

// Empties n slots. A frame has few, so a loop beats a call of memset; the
// empty asm keeps the compiler from turning the loop into that call.
static inline void zero_slots(ox_obj_t *slots, size_t n) {
    for (ox_obj_t *p = slots, *end = slots + n; p < end; p++) {
        __asm__("" : "+r"(p));
        *p = OX_OBJ_NULL;
    }
}

// The common call: exactly the positional parameters, nothing else to bind.
// Binds them and returns true, or returns false (and touches nothing) for
// the general binding. ip is where the prelude's sizes start.
static inline bool bind_positional_only(ox_code_state_t *code_state, const ox_bc_prelude_sig_t &sig, const byte *ip,
                                        size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const size_t n_state = code_state->n_state;
    if (n_kw != 0 || n_args != sig.n_pos_args || n_args > n_state || sig.n_kwonly_args != 0 ||
        sig.n_def_pos_args > n_args ||
        (sig.scope_flags & (OX_SCOPE_FLAG_VARARGS | OX_SCOPE_FLAG_VARKEYWORDS | OX_SCOPE_FLAG_DEFKWARGS)) != 0) {
        return false;
    }
    size_t n_info, n_cell;
    ox_bc_prelude_size_decode(&ip, &n_info, &n_cell);
    const byte *info = ip;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Parameter i is state[n_state - 1 - i]; the slots below them start empty.
    ox_obj_t *state = code_state->state;
    zero_slots(state, n_state - n_args);
    ox_obj_t *fastn = &state[n_state - 1];
    for (size_t i = 0; i < n_args; i++) {
        fastn[-static_cast<ox_int_t>(i)] = args[i];
    }
    if (n_cell == 0) {
        code_state->ip = info + n_info;
    } else {
        setup_cells(code_state, info + n_info, n_cell);
    }
    return true;
}

// Binds the arguments of a call into the parameter slots of a code state
// whose function's signature is sig; ip is where the prelude's sizes start.
static void setup_code_state_sig(ox_code_state_t *code_state, const ox_bc_prelude_sig_t &sig, const byte *ip,
                                 size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (bind_positional_only(code_state, sig, ip, n_args, n_kw, args)) {
        return;
    }
    size_t n_info, n_cell;
    ox_bc_prelude_size_decode(&ip, &n_info, &n_cell);
    const byte *info = ip;
    const size_t n_state = code_state->n_state;

    const ox_obj_fun_bc_t *self = code_state->fun_bc;
    const uint16_t *qstr_table = self->context->constants.qstr_table;
    const size_t n_pos = sig.n_pos_args;
    const size_t n_kwonly = sig.n_kwonly_args;
    const size_t n_def = sig.n_def_pos_args;
    const bool has_varargs = (sig.scope_flags & OX_SCOPE_FLAG_VARARGS) != 0;
    const bool has_varkw = (sig.scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) != 0;
    const bool has_kwdefs = (sig.scope_flags & OX_SCOPE_FLAG_DEFKWARGS) != 0;
    // The parameter slots must lie inside the state (a malformed compiled
    // file could claim more parameters than slots).
    size_t n_param_slots = n_pos + n_kwonly + has_varargs + has_varkw;
    if (n_param_slots > n_state || n_def > n_pos) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("malformed bytecode"));
    }

    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    memset(code_state->state, 0, n_state * sizeof(ox_obj_t));
    ox_obj_t *fastn = &code_state->state[n_state - 1];
    auto slot = [fastn](size_t i) -> ox_obj_t & { return fastn[-static_cast<ox_int_t>(i)]; };
    const size_t star_slot = n_pos + n_kwonly;
    const size_t dblstar_slot = star_slot + (has_varargs ? 1 : 0);
    const ox_obj_t *defaults = self->extra_args;  // n_def values, then the keyword-defaults dict

    const size_t n_given = n_args;
    const ox_obj_t *kw_args = args + n_given;
    if (n_args > n_pos) {
        if (!has_varargs) {
            raise_takes_positional(n_pos, n_args);
        }
        slot(star_slot) = ox_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_args = n_pos;
    } else {
        if (has_varargs) {
            slot(star_slot) = ox_obj_new_tuple(0, nullptr);
        }
        if (n_kw == 0 && !has_kwdefs) {
            if (n_args + n_def < n_pos) {
                raise_takes_positional(n_pos - n_def, n_args);
            }
            for (size_t i = n_args; i < n_pos; i++) {
                slot(i) = defaults[i - (n_pos - n_def)];
            }
        }
    }

    for (size_t i = 0; i < n_args; i++) {
        slot(i) = args[i];
    }

    if (n_kw != 0 || has_kwdefs) {
        ox_obj_t dict = OX_OBJ_NULL;
        if (has_varkw) {
            dict = ox_obj_new_dict(n_kw);
            slot(dblstar_slot) = dict;
        }
        for (size_t k = 0; k < n_kw; k++) {
            ox_obj_t name = keyword_name(kw_args[2 * k]);
            ox_obj_t value = kw_args[2 * k + 1];
            const byte *arg_names = info;
            ox_decode_uint(&arg_names);  // the function's own name
            bool matched = false;
            for (size_t j = 0; j < n_pos + n_kwonly; j++) {
                qstr param = qstr_table[ox_decode_uint(&arg_names)];
                if (OX_OBJ_NEW_QSTR(param) == name) {
                    if (slot(j) != OX_OBJ_NULL) {
                        raise_multiple_values(param);
                    }
                    slot(j) = value;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            if (dict == OX_OBJ_NULL) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  ox_obj_qstr_value(name));
            }
            ox_map_elem_t *elem =
                ox_map_lookup(ox_obj_dict_get_map(dict), name, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != OX_OBJ_NULL) {
                raise_multiple_values(ox_obj_qstr_value(name));
            }
            elem->value = value;
        }

        // Positional parameters with defaults that are still empty.
        for (size_t i = n_pos - n_def; i < n_pos; i++) {
            if (slot(i) == OX_OBJ_NULL) {
                slot(i) = defaults[i - (n_pos - n_def)];
            }
        }
        // The required ones, from the last down: the highest missing is named.
        for (size_t i = n_pos - n_def; i-- > 0;) {
            if (slot(i) == OX_OBJ_NULL) {
                ox_raise_msg_varg(&ox_type_TypeError,
                                  OX_ERROR_TEXT("function missing required positional argument #%d"),
                                  static_cast<int>(i));
            }
        }
        // Keyword-only parameters: given, or from the keyword defaults.
        ox_obj_t kwdefs = has_kwdefs ? defaults[n_def] : OX_OBJ_NULL;
        const byte *arg_names = info;
        ox_decode_uint(&arg_names);
        for (size_t j = 0; j < n_pos; j++) {
            ox_decode_uint(&arg_names);
        }
        for (size_t j = n_pos; j < n_pos + n_kwonly; j++) {
            qstr param = qstr_table[ox_decode_uint(&arg_names)];
            if (slot(j) != OX_OBJ_NULL) {
                continue;
            }
            ox_map_elem_t *elem = nullptr;
            if (kwdefs != OX_OBJ_NULL) {
                elem = ox_map_lookup(ox_obj_dict_get_map(kwdefs), OX_OBJ_NEW_QSTR(param), OX_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function missing required keyword argument '%q'"),
                                  param);
            }
            slot(j) = elem->value;
        }
    } else {
        if (n_kwonly > 0) {
            ox_raise_msg(&ox_type_TypeError, OX_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (has_varkw) {
            slot(dblstar_slot) = ox_obj_new_dict(0);
        }
    }

    setup_cells(code_state, info + n_info, n_cell);
}

void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const byte *ip = code_state->fun_bc->bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
}

// ---- The function type ------------------------------------------------------------

ox_obj_t ox_obj_fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_cstack_check_inline();
    ox_obj_fun_bc_t *self = as_fun(self_in);
    const byte *ip = self->bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    size_t n_bytes = ox_code_state_size_inline(sig.n_state, sig.n_exc_stack);
    auto code_state = static_cast<ox_code_state_t *>(ox_pystack_alloc_inline(n_bytes));
    code_state->fun_bc = self;
    code_state->n_state = static_cast<uint16_t>(sig.n_state);
    // A raise from here on resets the pystack itself, releasing the state.
    if (!bind_positional_only(code_state, sig, ip, n_args, n_kw, args)) {
        setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
    }
    code_state->old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = self->context->module.globals;
    ox_vm_return_kind_t kind = ox_execute_bytecode(code_state, OX_OBJ_NULL);
    OX_STATE_THREAD(dict_globals) = code_state->old_globals;
    ox_assert(kind != OX_VM_RETURN_YIELD);  // only generator code yields
    ox_obj_t result = kind == OX_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    ox_pystack_free_inline(code_state);
    if (kind != OX_VM_RETURN_NORMAL) {
        nlr_raise(result);
    }
    return result;
}

void ox_obj_fun_bc_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    (void)kind;
    // The wraps print through this slot too, so a generator or coroutine function also shows as
    // "function".
    ox_printf(print, "<function %q at %p>", ox_obj_fun_bc_get_name(as_fun(o)), OX_OBJ_TO_PTR(o));
}

void ox_obj_fun_bc_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // loads only
    }
    ox_obj_fun_bc_t *self = as_fun(self_in);
    if (attr == OX_QSTR___name__) {
        // A name that matches neither case leaves dest[0] null.
        dest[0] = OX_OBJ_NEW_QSTR(ox_obj_fun_bc_get_name(self));
    } else if (attr == OX_QSTR___globals__) {
        dest[0] = OX_OBJ_FROM_PTR(self->context->module.globals);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_bc, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF, print, ox_obj_fun_bc_print, call,
                         ox_obj_fun_bc_call, attr, ox_obj_fun_bc_attr);

ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const byte *bytecode, const ox_module_context_t *context,
                           const ox_raw_code_t *const *child_table) {
    const byte *ip = bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    bool has_kwdefs = (sig.scope_flags & OX_SCOPE_FLAG_DEFKWARGS) != 0;
    // One slot for each positional default, plus a last one for the keyword dict if the flag is
    // set: two defaults and a dict need three, with the dict at index 2.
    size_t n_extra = ox_checked_size_add(sig.n_def_pos_args, has_kwdefs ? 1 : 0);
    ox_obj_fun_bc_t *o = ox_obj_malloc_var(ox_obj_fun_bc_t, extra_args, ox_obj_t, n_extra, &ox_type_fun_bc);
    // These pointers are stored without copying what they point to, so context, child table and
    // bytecode must live as long as the function.
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (def_args != nullptr) {
        // Only as many defaults as the prelude has room for; a shorter tuple
        // leaves the rest unbound rather than reading past it.
        if (def_args[0] != OX_OBJ_NULL && ox_obj_is_exact_type(def_args[0], &ox_type_tuple)) {
            auto t = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(def_args[0]));
            size_t n = t->len < sig.n_def_pos_args ? t->len : sig.n_def_pos_args;
            memcpy(o->extra_args, t->items, n * sizeof(ox_obj_t));
        }
        if (has_kwdefs && def_args[1] != OX_OBJ_NULL && ox_obj_is_exact_type(def_args[1], &ox_type_dict)) {
            o->extra_args[sig.n_def_pos_args] = def_args[1];
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

// ---- Functions from raw codes ------------------------------------------------------

ox_obj_t ox_make_function_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                         const ox_obj_t *def_args) {
    ox_assert(rc->kind == OX_CODE_BYTECODE);
    ox_obj_t fun = ox_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // Changing the type is enough, because the layout is the same and the type's call slot then
    // makes an instance instead of running the code. Async is tested first, so code with both
    // marks becomes a coroutine wrap.
    if (rc->is_async) {
        as_fun(fun)->base.type = &ox_type_coro_wrap;
    } else if (rc->is_generator) {
        as_fun(fun)->base.type = &ox_type_gen_wrap;
    }
    return fun;
}

ox_obj_t ox_make_closure_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args) {
    // The low eight bits count the closed-over values and bit 0x100 says that the defaults pair
    // precedes them. For 0x103, args[0] and args[1] are the defaults and args[2] to args[4] the
    // three values; for 3, the values start at args[0].
    size_t n_closed = n_closed_over & 0xff;
    if ((n_closed_over & 0x100) != 0) {
        ox_obj_t fun = ox_make_function_from_proto_fun(rc, context, args);
        return ox_obj_new_closure(fun, n_closed, args + 2);
    }
    ox_obj_t fun = ox_make_function_from_proto_fun(rc, context, nullptr);
    return ox_obj_new_closure(fun, n_closed, args);
}
