// The MAX32690's vector table: the initial stack pointer, the 15 system
// exceptions of the Cortex-M4, then its 112 external interrupt lines by
// number. startup.cpp defines it at the start of flash.
#pragma once

constexpr unsigned PLATFORM_EXTERNAL_IRQS = 112;

struct platform_vector_table_t {
    void *initial_sp;
    void (*system[15])();
    void (*irq[PLATFORM_EXTERNAL_IRQS])();
};
static_assert(sizeof(platform_vector_table_t) == 4 * (16 + PLATFORM_EXTERNAL_IRQS));

extern "C" const platform_vector_table_t platform_vector_table;
