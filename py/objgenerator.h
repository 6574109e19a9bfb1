// Generator and coroutine instances: a code state kept in the heap between
// resumptions, with send, throw, close and pend_throw.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vm.h"

struct ox_obj_gen_instance_t {
    ox_obj_base_t base;
    // None while idle with nothing pending, null while running, otherwise
    // an exception to throw in at the next resumption.
    ox_obj_t pend_exc;
    ox_code_state_t code_state;  // with its state and exception stack inline
};

extern const ox_obj_type_t ox_type_gen_instance;
extern const ox_obj_type_t ox_type_coro_instance;

static inline bool ox_obj_is_gen_instance(ox_const_obj_t o) {
    return ox_obj_is_exact_type(o, &ox_type_gen_instance) || ox_obj_is_exact_type(o, &ox_type_coro_instance);
}

// Resumes gen with send_value or throw_value (one of them null); *ret_val
// receives the yielded value, the return value or the exception.
ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t gen, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val);

// The GeneratorExit instance that close() throws in, shared by all
// generators; it takes no traceback entries or context (see there).
bool ox_obj_is_shared_generator_exit(ox_const_obj_t o);
