// Generators and coroutines: the wraps whose call makes an instance, the
// instances with their code state in the heap, resumption, and the methods
// next, send, throw, close, pend_throw and __await__.
#include "py/objgenerator.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/state.h"

// The GeneratorExit that close() throws in: one record in the VM state,
// re-initialised on every close, so that closing never needs memory. The
// interpreter records neither traceback entries nor a context on it (the
// next close would drop them anyway); what user code stores into it is
// kept alive because the record lies in the collector's root range.
bool ox_obj_is_shared_generator_exit(ox_const_obj_t o) { return o == &OX_STATE_VM(ox_generator_exit_obj); }

static ox_obj_gen_instance_t *as_gen(ox_obj_t o) { return static_cast<ox_obj_gen_instance_t *>(OX_OBJ_TO_PTR(o)); }

// ---- The wraps -----------------------------------------------------------------------

static ox_obj_t gen_wrap_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto fun = static_cast<ox_obj_fun_bc_t *>(OX_OBJ_TO_PTR(self_in));
    const byte *ip = fun->bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    size_t n_bytes = ox_checked_size_add(offsetof(ox_obj_gen_instance_t, code_state),
                                         ox_code_state_size(sig.n_state, sig.n_exc_stack));
    const ox_obj_type_t *type =
        fun->base.type == &ox_type_coro_wrap ? &ox_type_coro_instance : &ox_type_gen_instance;
    auto o = static_cast<ox_obj_gen_instance_t *>(ox_obj_malloc_helper(n_bytes, type));
    o->pend_exc = ox_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(sig.n_state);
    // Argument errors are raised here, before any of the code runs.
    ox_setup_code_state(&o->code_state, n_args, n_kw, args);
    return OX_OBJ_FROM_PTR(o);
}

// The factories have no print slot of their own: they print as "<generator>"
// and "<coroutine>" (their type names), apart from plain functions.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_wrap, OX_QSTR_generator, OX_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, attr,
                         ox_obj_fun_bc_attr);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_wrap, OX_QSTR_coroutine, OX_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, attr,
                         ox_obj_fun_bc_attr);

// ---- Resuming --------------------------------------------------------------------------

ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val) {
    ox_cstack_check();
    ox_obj_gen_instance_t *self = as_gen(self_in);
    ox_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        *ret_val = ox_const_none;  // finished for good
        return OX_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    if (cs->sp == &cs->state[0] - 1) {
        // Not started: there is no yield to give a value to.
        if (send_value != ox_const_none) {
            ox_raise_TypeError(OX_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;  // the value of the yield expression
    }
    ox_obj_t pending = self->pend_exc;
    self->pend_exc = OX_OBJ_NULL;  // running
    cs->old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = cs->fun_bc->context->module.globals;
    // An exception set by pend_throw takes precedence.
    ox_vm_return_kind_t kind = ox_execute_bytecode(cs, pending == ox_const_none ? throw_value : pending);
    OX_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = ox_const_none;
    switch (kind) {
        case OX_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = ox_const_none;  // not kept alive by the suspended state
            break;
        case OX_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        default:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            if (ox_obj_exception_match(*ret_val, &ox_type_StopIteration)) {
                // The StopIteration stays reachable as the cause, with its
                // traceback into the generator.
                ox_obj_t stop = *ret_val;
                *ret_val =
                    ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"));
                ox_obj_t dest[2] = {OX_OBJ_SENTINEL, stop};
                ox_obj_exception_attr(*ret_val, OX_QSTR___cause__, dest);
            }
            break;
    }
    return kind;
}

// Resumes and turns the outcome into a result for send and throw.
static ox_obj_t gen_resume_and_raise(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case OX_VM_RETURN_NORMAL:
            ox_raise_StopIteration(ret == ox_const_none ? OX_OBJ_NULL : ret);
        case OX_VM_RETURN_YIELD:
            return ret;
        default:
            nlr_raise(ret);
    }
}

static ox_obj_t gen_iternext(ox_obj_t self_in) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, ox_const_none, OX_OBJ_NULL, &ret)) {
        case OX_VM_RETURN_NORMAL:
            // The return value is the stop value, without a StopIteration object.
            OX_STATE_THREAD(stop_iteration_arg) = ret == ox_const_none ? OX_OBJ_NULL : ret;
            return OX_OBJ_STOP_ITERATION;
        case OX_VM_RETURN_YIELD:
            return ret;
        default:
            nlr_raise(ret);
    }
}

// ---- Methods -----------------------------------------------------------------------------

static ox_obj_t gen_send(ox_obj_t self_in, ox_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_send_obj, gen_send);

static ox_obj_t gen_throw(size_t n_args, const ox_obj_t *args) {
    // throw(type[, value[, traceback]]): the traceback is ignored.
    ox_obj_t exc = args[1];
    if (n_args > 2 && args[2] != ox_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], ox_const_none, exc);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_throw_obj, 2, 4, gen_throw);

static ox_obj_t gen_close(ox_obj_t self_in) {
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_generator_exit_obj), &ox_type_GeneratorExit);
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, ox_const_none, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_generator_exit_obj)), &ret)) {
        case OX_VM_RETURN_YIELD:
            ox_raise_RuntimeError(OX_ERROR_TEXT("generator ignored GeneratorExit"));
        case OX_VM_RETURN_EXCEPTION:
            if (ox_obj_exception_match(ret, &ox_type_GeneratorExit)) {
                return ox_const_none;
            }
            nlr_raise(ret);
        default:
            return ox_const_none;
    }
}
static OX_DEFINE_CONST_FUN_OBJ_1(gen_close_obj, gen_close);

static ox_obj_t gen_pend_throw(ox_obj_t self_in, ox_obj_t exc_in) {
    ox_obj_gen_instance_t *self = as_gen(self_in);
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    ox_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_pend_throw_obj, gen_pend_throw);

static void gen_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_obj_gen_instance_t *self = as_gen(self_in);
    ox_printf(print, "<%q object '%q' at %p>", static_cast<qstr>(ox_obj_get_type(self_in)->name),
              ox_obj_fun_bc_get_name(self->code_state.fun_bc), OX_OBJ_TO_PTR(self_in));
}

static const ox_rom_map_elem_t gen_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_pend_throw_obj)},
};
static OX_DEFINE_CONST_DICT(gen_locals_dict, gen_locals_dict_table);

static const ox_rom_map_elem_t coro_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_pend_throw_obj)},
    // await delegates to the coroutine itself.
    {OX_ROM_QSTR(OX_QSTR___await__), OX_ROM_PTR(&ox_identity_obj)},
};
static OX_DEFINE_CONST_DICT(coro_locals_dict, coro_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_instance, OX_QSTR_generator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, print, gen_print,
                         iter, gen_iternext, locals_dict, &gen_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_instance, OX_QSTR_coroutine, OX_TYPE_FLAG_ITER_IS_ITERNEXT, print, gen_print,
                         iter, gen_iternext, locals_dict, &coro_locals_dict);
