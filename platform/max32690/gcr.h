// The MAX32690's global control block as the chip drivers of this folder use
// it: the clock tree they assume, clock gates and block resets.
#pragma once

#include <cstdint>

// The system clock: the 120 MHz internal primary oscillator, which the boot
// ROM leaves selected with no prescaler.
constexpr uint32_t MAX32690_SYSTEM_CLOCK_HZ = 120000000;

// The clock of the peripheral buses (UART baud clocks, timers): half the
// system clock.
constexpr uint32_t MAX32690_PERIPHERAL_CLOCK_HZ = MAX32690_SYSTEM_CLOCK_HZ / 2;

// Clears a block's bit in a clock-disable register (GCR_PCLKDIS0/1).
void max32690_clock_enable(uintptr_t pclkdis, uint32_t bit);

// Resets a block through its bit in GCR_RST0/1 and waits until the reset
// has completed; false when the bit never clears.
[[nodiscard]] bool max32690_block_reset(uintptr_t rst, uint32_t bit);
