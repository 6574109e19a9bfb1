// Unhandled traps of the MAX32690's chip layer (see trap.h).
#include "platform/max32690/trap.h"

#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/core.h"
#include "platform/max32690/registers.h"

using max32690::reg;

// Kept for a debugger across the halt.
extern "C" {
__attribute__((section(".noinit"))) volatile uint32_t platform_last_trap;
__attribute__((section(".noinit"))) const char *volatile platform_missing_driver;
}

void platform_unhandled_trap(platform_trap_t trap) {
    __asm volatile("cpsid i" ::: "memory");
    platform_last_trap = trap;
    if ((reg(max32690::DCB_DHCSR) & max32690::DHCSR_C_DEBUGEN) != 0) {
        // Without a debugger a breakpoint would itself fault.
        __asm volatile("mov r0, %0\n\tbkpt #0" ::"r"(static_cast<uint32_t>(trap)) : "r0");
    }
    if (trap == PLATFORM_TRAP_MAIN_RETURNED) {
        platform_system_reset();
    }
    for (;;) {
        __asm volatile("wfi");
    }
}

void platform_driver_missing(const char *name) {
    platform_missing_driver = name;
    static const char prefix[] = "chip driver missing: ";
    platform_console_write(prefix, sizeof(prefix) - 1);
    platform_console_write(name, strlen(name));
    platform_console_write("\r\n", 2);
    platform_unhandled_trap(PLATFORM_TRAP_DRIVER_MISSING);
}
