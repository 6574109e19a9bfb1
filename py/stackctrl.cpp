// The C-stack depth check that turns runaway recursion into RuntimeError.
#include "py/runtime.h"

void ox_stack_ctrl_init() {
    volatile int stack_dummy;
    OX_STATE_THREAD(stack_top) = const_cast<char *>(reinterpret_cast<volatile char *>(&stack_dummy));
}

void ox_stack_set_top(void *top) { OX_STATE_THREAD(stack_top) = static_cast<char *>(top); }

void ox_stack_set_limit(size_t limit) { OX_STATE_THREAD(stack_limit) = limit; }

size_t ox_stack_usage() {
    volatile int stack_dummy;
    return static_cast<size_t>(OX_STATE_THREAD(stack_top) - const_cast<char *>(reinterpret_cast<volatile char *>(&stack_dummy)));
}

void ox_cstack_check() {
    if (OX_STATE_THREAD(stack_limit) != 0 && ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
