// The stack guard word that the supervisor keeps at the C stack limit.
#include "supervisor/shared/stack.h"

#include <cstdint>

#define STACK_CANARY_VALUE (0x017829efu)

static volatile uint32_t *stack_guard;

void stack_init(void *stack_bottom) {
    stack_guard = static_cast<volatile uint32_t *>(stack_bottom);
    *stack_guard = STACK_CANARY_VALUE;
}

bool stack_ok() { return stack_guard == nullptr || *stack_guard == STACK_CANARY_VALUE; }
