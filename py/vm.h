// The bytecode interpreter: the activation record of one function or
// generator run (code state with its locals, value stack and exception
// stack in one block) and the entry point that executes it.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"

struct ox_obj_fun_bc_t;
struct ox_obj_dict_t;

// One open exception block (try/except, try/finally or with).
struct ox_exc_stack_t {
    const byte *handler;  // code to run when the block catches
    // The value-stack pointer when the block was opened, tagged: bit 1 is
    // set for a finally or with block, clear for an except block.
    ox_obj_t *val_sp;
    // The exception that this block's handler is handling while it runs.
    ox_obj_t prev_exc;
};

#define OX_EXC_STACK_FLAG_FINALLY (uintptr_t{2})
static inline ox_obj_t *ox_exc_stack_make_val_sp(ox_obj_t *sp, bool is_finally) {
    return reinterpret_cast<ox_obj_t *>(reinterpret_cast<uintptr_t>(sp) | (is_finally ? OX_EXC_STACK_FLAG_FINALLY : 0));
}
static inline ox_obj_t *ox_exc_stack_val_sp(const ox_exc_stack_t *e) {
    return reinterpret_cast<ox_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~OX_EXC_STACK_FLAG_FINALLY);
}
static inline bool ox_exc_stack_is_finally(const ox_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & OX_EXC_STACK_FLAG_FINALLY) != 0;
}

// The code state: one block per activation (on the pystack for a call, in
// the instance for a generator). Slot layout of state: the locals fill the
// top downwards (local i is state[n_state - 1 - i]), the value stack grows
// upwards from state[0]. The exception stack (n_exc_stack records) follows
// state[n_state] in the same block.
struct ox_code_state_t {
    ox_obj_fun_bc_t *fun_bc;
    // After setup the first instruction; while running the start of the
    // instruction in progress; after a yield the resumption point; null
    // once a generator has finished.
    const byte *ip;
    ox_obj_t *sp;         // top item; state - 1 when the stack is empty
    uint16_t n_state;     // slots in state: locals + value stack
    uint16_t exc_sp_idx;  // open exception blocks
    ox_obj_dict_t *old_globals;  // the caller's globals while this code runs
    ox_obj_t state[];
};
static_assert(sizeof(ox_code_state_t) == 5 * sizeof(void *));

static inline ox_exc_stack_t *ox_code_state_exc_stack(ox_code_state_t *cs) {
    return reinterpret_cast<ox_exc_stack_t *>(cs->state + cs->n_state);
}

// Bytes of a code state with n_state slots and n_exc_stack exception
// blocks, checked (MemoryError rather than a short block).
size_t ox_code_state_size(size_t n_state, size_t n_exc_stack);
// The same for a call: counts that fit their 16-bit fields cannot overflow
// the sum, so only the refusal goes out of line.
static inline size_t ox_code_state_size_inline(size_t n_state, size_t n_exc_stack) {
    static_assert(sizeof(ox_code_state_t) + UINT16_MAX * (sizeof(ox_obj_t) + sizeof(ox_exc_stack_t)) <= SIZE_MAX);
    if (n_state - 1 < UINT16_MAX && n_exc_stack <= UINT16_MAX) {
        return sizeof(ox_code_state_t) + n_state * sizeof(ox_obj_t) + n_exc_stack * sizeof(ox_exc_stack_t);
    }
    return ox_code_state_size(n_state, n_exc_stack);
}

// Runs (or resumes) the code of code_state until it returns, yields or lets
// an exception escape. inject_exc, when not null, is thrown into the code
// at its current position (generator throw/close). The result is at *sp for
// NORMAL and YIELD; for EXCEPTION the exception is in state[0].
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc);
