// Interrupt masking on the simulated board. The host delivers no real
// interrupts, so masking is a nesting count with the board's rules: only the
// outermost enable unmasks, and an unbalanced enable is fatal.
#include "platform/sim/sim_irq.h"

#include "py/oxhal.h"
#include "supervisor/shared/safe_mode.h"

// Static memory: like the board's count it survives VM restarts.
static unsigned irq_nesting_count;

void common_hal_mcu_disable_interrupts() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    irq_nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    if (irq_nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_nesting_count--;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

unsigned sim_irq_nesting_count() { return irq_nesting_count; }
