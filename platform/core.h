// The chip driver interface, processor core and memory map: what the port
// layer calls to mask interrupts, reset the processor and find its RAM.
// platform/sim/ implements it for the host build (the simulated MAX32690);
// a chip build implements the same calls over the Cortex-M core and the
// linker's memory layout. Nothing here knows the VM or the supervisor.
#pragma once

#include <cstdint>

// Masks all interrupts (PRIMASK set), after a memory barrier.
void platform_irq_disable();
// Unmasks all interrupts (PRIMASK clear), after a memory barrier.
void platform_irq_enable();

// Requests a system reset. RAM is lost except the retained word.
[[noreturn]] void platform_system_reset();

// The RAM between the end of the firmware's static data and the limit of
// the main stack, 16-byte aligned.
void platform_heap_region(void **start, void **end);

// One word of RAM that start-up does not clear and a reset keeps.
uint32_t platform_retained_word_get();
void platform_retained_word_set(uint32_t value);
