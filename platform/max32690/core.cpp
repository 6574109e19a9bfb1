// The processor core of the MAX32690 (an Arm Cortex-M4F): interrupt masking
// through PRIMASK, the system reset request, the RAM that the linker script
// leaves for the outer heap and the word that survives a reset.
#include "platform/core.h"

#include "platform/max32690/registers.h"

using max32690::reg;

void platform_irq_disable() {
    __asm volatile("dmb\n\tcpsid i" ::: "memory");
}

void platform_irq_enable() {
    __asm volatile("dmb\n\tcpsie i" ::: "memory");
}

void platform_system_reset() {
    __asm volatile("dsb" ::: "memory");
    reg(max32690::SCB_AIRCR) = max32690::AIRCR_VECTKEY | (reg(max32690::SCB_AIRCR) & max32690::AIRCR_PRIGROUP_MASK) |
                               max32690::AIRCR_SYSRESETREQ;
    __asm volatile("dsb" ::: "memory");
    for (;;) {
        // The reset takes a few cycles to arrive.
    }
}

// The linker script (max32690.ld) places these.
extern "C" char _ox_heap_start[];
extern "C" char _ox_heap_end[];

void platform_heap_region(void **start, void **end) {
    *start = _ox_heap_start;
    *end = _ox_heap_end;
}

// In the section that start-up neither loads nor clears.
__attribute__((section(".noinit"))) static volatile uint32_t retained_word;

uint32_t platform_retained_word_get() { return retained_word; }

void platform_retained_word_set(uint32_t value) { retained_word = value; }
