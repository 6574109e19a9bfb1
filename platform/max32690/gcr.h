// The MAX32690's global control block as the chip drivers of this folder use
// it: clock gates, block resets and bounded waits on a flag.
#pragma once

#include <cstdint>

// The system clock after start-up: the 120 MHz internal primary oscillator,
// which the boot ROM leaves selected with no prescaler (SystemCoreClock).
constexpr uint32_t MAX32690_SYSTEM_CLOCK_HZ = 120000000;

// The clock of the peripheral buses (UART baud clocks, timers): half the
// system clock.
constexpr uint32_t MAX32690_PERIPHERAL_CLOCK_HZ = MAX32690_SYSTEM_CLOCK_HZ / 2;

// Polls of a flag before a driver gives up on it: far more than any block
// of the chip takes to answer.
constexpr uint32_t MAX32690_FLAG_POLLS = 1000000;

// Waits until the register's bits under mask equal value; false when they
// never do within MAX32690_FLAG_POLLS polls.
[[nodiscard]] bool max32690_wait_bits(uintptr_t address, uint32_t mask, uint32_t value);

// Clears a block's bit in a clock-disable register (GCR_PCLKDIS0/1, LPGCR_PCLKDIS).
void max32690_clock_enable(uintptr_t pclkdis, uint32_t bit);
void max32690_clock_disable(uintptr_t pclkdis, uint32_t bit);

// Resets a block through its bit in GCR_RST0/1 and waits until the reset
// has completed (the bit reads 0 again); false when it never does.
[[nodiscard]] bool max32690_block_reset(uintptr_t rst, uint32_t bit);
