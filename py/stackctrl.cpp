// The C-stack depth check that turns runaway recursion into RuntimeError.
//
// Positions are taken from the frame address rather than from a local's
// address: under AddressSanitizer a local may live on a separate fake stack.
#include "py/runtime.h"

static inline uintptr_t stack_here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

void ox_stack_ctrl_init() { OX_STATE_THREAD(stack_top) = reinterpret_cast<char *>(stack_here()); }

void ox_stack_set_top(void *top) { OX_STATE_THREAD(stack_top) = static_cast<char *>(top); }

void ox_stack_set_limit(size_t limit) { OX_STATE_THREAD(stack_limit) = limit; }

// Bytes of C stack in use below the recorded top (the stack grows down). A
// frame above the recorded top (code running before the supervisor set the
// real top, in a shallower frame) counts as using nothing.
static inline size_t stack_usage_at(uintptr_t here) {
    uintptr_t top = reinterpret_cast<uintptr_t>(OX_STATE_THREAD(stack_top));
    return top > here ? top - here : 0;
}

size_t ox_stack_usage() { return stack_usage_at(stack_here()); }

void ox_cstack_check() {
    // A limit of 0 means the check is not armed yet.
    size_t limit = OX_STATE_THREAD(stack_limit);
    if (limit != 0 && stack_usage_at(stack_here()) >= limit) {
        ox_raise_recursion_depth();
    }
}
