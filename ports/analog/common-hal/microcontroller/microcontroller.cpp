// The microcontroller module's chip layer: interrupt masking that nests.
#include "platform/core.h"
#include "py/oxhal.h"

// Static memory: like the board's count it survives VM restarts.
static unsigned irq_nesting_count;

void common_hal_mcu_disable_interrupts() {
    platform_irq_disable();
    irq_nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    if (irq_nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_nesting_count--;
    if (irq_nesting_count == 0) {
        platform_irq_enable();
    }
}
