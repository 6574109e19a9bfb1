// The microcontroller module's chip layer: interrupt masking that nests,
// the microsecond delay, the choice of the next reset and the reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "platform/core.h"
#include "platform/sys.h"
#include "py/oxhal.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

// Static memory: like the board's count it survives VM restarts, until
// the VM's clean-up sets it back.
static unsigned irq_nesting_count;
static bool next_reset_to_bootloader;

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

void common_hal_mcu_reset_interrupt_nesting() {
    irq_nesting_count = 0;
    platform_irq_enable();
}

void common_hal_mcu_delay_us(uint32_t us) { MXC_Delay(us); }

// Each call replaces the wish of the one before: NORMAL cancels an earlier
// SAFE_MODE or BOOTLOADER.
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    next_reset_to_bootloader = run_mode == RUNMODE_BOOTLOADER;
    if (run_mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    } else {
        safe_mode_on_next_reset(SAFE_MODE_NONE);
    }
}

void common_hal_mcu_reset() {
    if (next_reset_to_bootloader) {
        reset_to_bootloader();
    }
    reset_cpu();
}
