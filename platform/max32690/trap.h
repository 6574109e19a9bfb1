// What the MAX32690's chip layer does when nothing else handles a trap: a
// processor fault or an interrupt with no handler of the port's, a return
// from main, or a call of a chip driver that this folder does not implement.
#pragma once

enum platform_trap_t {
    PLATFORM_TRAP_FAULT = 1,
    PLATFORM_TRAP_INTERRUPT = 2,
    PLATFORM_TRAP_MAIN_RETURNED = 3,
    PLATFORM_TRAP_DRIVER_MISSING = 4,
};

// Records the trap (platform_last_trap, for a debugger), stops at a
// breakpoint while a debugger is attached, then resets the chip after a
// return from firmware_main and halts it otherwise: a fault at start-up
// must not become a reset loop.
[[noreturn]] void platform_unhandled_trap(platform_trap_t trap);

// A chip driver call that is not implemented on the chip yet: says so on
// the console ("chip driver missing: NAME"), records the name
// (platform_missing_driver, for a debugger) and traps. Every such stub is
// listed in docs/design.md, "The target build".
[[noreturn]] void platform_driver_missing(const char *name);
