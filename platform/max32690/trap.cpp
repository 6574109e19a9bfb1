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
    platform_halt();
}

namespace {

// Writes what the console takes, waiting for room; stops when it takes
// nothing for a long time (a trap must not hang on the console).
void console_write_all(const char *text, size_t len) {
    for (uint32_t idle = 0; len > 0 && idle < 1000000; idle++) {
        size_t n = platform_console_write(text, len);
        text += n;
        len -= n;
        if (n > 0) {
            idle = 0;
        }
    }
}

}  // namespace

void platform_driver_missing(const char *name) {
    platform_missing_driver = name;
    static const char prefix[] = "chip driver missing: ";
    console_write_all(prefix, sizeof(prefix) - 1);
    console_write_all(name, strlen(name));
    console_write_all("\r\n", 2);
    platform_unhandled_trap(PLATFORM_TRAP_DRIVER_MISSING);
}
