// The chip driver interface, system block: the core clock, the unique
// serial number, peripheral clocks and resets, critical sections and the
// microsecond delay.
#pragma once

#include <cstdint>

// The core clock in Hz (120 MHz after start-up).
extern uint32_t SystemCoreClock;

// Length of the unique serial number.
#define MXC_SYS_USN_LEN (12)
// Reads the chip's unique serial number (12 bytes); checksum, when not null,
// gets the number's check byte. 0 on success.
[[nodiscard]] int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);

// Peripheral clocks and resets, named by the bit of their gate.
enum mxc_sys_periph_clock_t {
    MXC_SYS_PERIPH_CLOCK_GPIO0 = 0,
    MXC_SYS_PERIPH_CLOCK_GPIO1 = 1,
    MXC_SYS_PERIPH_CLOCK_GPIO2 = 2,
    MXC_SYS_PERIPH_CLOCK_USB = 3,
    MXC_SYS_PERIPH_CLOCK_TRNG = 4,
};
enum mxc_sys_system_clock_t {
    MXC_SYS_CLOCK_IPO = 0,    // internal primary oscillator
    MXC_SYS_CLOCK_ERTCO = 1,  // 32.768 kHz crystal of the real-time clock
};
enum mxc_sys_reset_t {
    MXC_SYS_RESET0_GPIO0 = 0,
    MXC_SYS_RESET0_USB = 1,
    MXC_SYS_RESET0_TRNG = 2,
};
void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock);
void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock);
// Starts an oscillator and waits until it is ready. 0 on success.
[[nodiscard]] int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock);
void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset);

// A critical section: masks interrupts, nesting.
void MXC_SYS_Crit_Enter();
void MXC_SYS_Crit_Exit();

// Waits at least us microseconds (a busy wait: interrupts still run).
void MXC_Delay(uint32_t us);
// The tick timer's part of the delay service, called from SysTick_Handler.
void MXC_DelayHandler();
