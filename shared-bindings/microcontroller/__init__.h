// The microcontroller module: the processor object, delays, interrupt
// masking, the choice of what the next reset does, and the reset. The chip
// layer functions are the port's (ports/analog/common-hal/microcontroller/);
// the interrupt masking calls are in py/oxhal.h.
#pragma once

#include <cstdint>

#include "py/objmodule.h"

// What the next reset starts (the chip layer's numbers of RunMode).
enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

void common_hal_mcu_delay_us(uint32_t us);
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);
[[noreturn]] void common_hal_mcu_reset();
// At VM clean-up: no disable_interrupts of a finished program stays in
// force (the count goes to zero and interrupts are unmasked).
void common_hal_mcu_reset_interrupt_nesting();

extern const ox_obj_module_t microcontroller_module;
