// The processor core of the MAX32690 (an Arm Cortex-M4F): interrupt masking
// through PRIMASK, the interrupt controller, the wait for an interrupt, the
// core's tick timer, the system reset and halt, the vector table in RAM, and
// the RAM regions that the linker script lays out.
#include "platform/core.h"

#include <cstring>

#include "platform/max32690/linker.h"
#include "platform/max32690/registers.h"
#include "platform/max32690/vectors.h"

using max32690::reg;
using max32690::reg8;

// ---- Interrupt masking --------------------------------------------------------

void platform_irq_disable() { __asm volatile("dmb\n\tcpsid i" ::: "memory"); }

void platform_irq_enable() { __asm volatile("dmb\n\tcpsie i" ::: "memory"); }

bool platform_in_handler_mode() {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return (ipsr & 0x1FF) != 0;
}

// ---- Interrupt controller -------------------------------------------------------

static uintptr_t nvic_word(uintptr_t base, platform_irqn_t irq) { return base + 4 * (static_cast<unsigned>(irq) / 32); }

static uint32_t nvic_bit(platform_irqn_t irq) { return 1u << (static_cast<unsigned>(irq) % 32); }

void NVIC_EnableIRQ(platform_irqn_t irq) {
    __asm volatile("" ::: "memory");
    reg(nvic_word(max32690::NVIC_ISER, irq)) = nvic_bit(irq);
}

void NVIC_DisableIRQ(platform_irqn_t irq) {
    reg(nvic_word(max32690::NVIC_ICER, irq)) = nvic_bit(irq);
    __asm volatile("dsb\n\tisb" ::: "memory");
}

void NVIC_ClearPendingIRQ(platform_irqn_t irq) { reg(nvic_word(max32690::NVIC_ICPR, irq)) = nvic_bit(irq); }

void NVIC_SetPriority(platform_irqn_t irq, uint32_t priority) {
    uint32_t level = priority & ((1u << max32690::NVIC_PRIORITY_BITS) - 1);
    reg8(max32690::NVIC_IPR + static_cast<unsigned>(irq)) =
        static_cast<uint8_t>(level << (8 - max32690::NVIC_PRIORITY_BITS));
}

// ---- Waiting ----------------------------------------------------------------------

void platform_wait_for_interrupt() { __asm volatile("dsb\n\twfi" ::: "memory"); }

void platform_data_barrier() { __asm volatile("dsb" ::: "memory"); }

// ---- System tick timer --------------------------------------------------------------

int SysTick_Config(uint32_t reload) {
    if (reload > max32690::SYSTICK_LOAD_MAX) {
        return 1;
    }
    reg(max32690::SYSTICK_LOAD) = reload;
    // The lowest priority of the 8 levels.
    uint32_t shpr3 = reg(max32690::SCB_SHPR3) & 0x00FFFFFFu;
    reg(max32690::SCB_SHPR3) = shpr3 | (7u << (8 - max32690::NVIC_PRIORITY_BITS) << 24);
    reg(max32690::SYSTICK_VAL) = 0;
    reg(max32690::SYSTICK_CTRL) =
        max32690::SYSTICK_CTRL_CLKSOURCE_CORE | max32690::SYSTICK_CTRL_TICKINT | max32690::SYSTICK_CTRL_ENABLE;
    return 0;
}

// ---- Reset and halt -------------------------------------------------------------------

void platform_system_reset() {
    __asm volatile("dsb" ::: "memory");
    reg(max32690::SCB_AIRCR) = max32690::AIRCR_VECTKEY | (reg(max32690::SCB_AIRCR) & max32690::AIRCR_PRIGROUP_MASK) |
                               max32690::AIRCR_SYSRESETREQ;
    __asm volatile("dsb" ::: "memory");
    for (;;) {
        // The reset takes a few cycles to arrive.
    }
}

void platform_halt() {
    __asm volatile("cpsid i" ::: "memory");
    for (;;) {
        __asm volatile("wfi");
    }
}

// The reset block's cause flags are not in the register tables this driver
// is written from: the cause is reported as unknown, which is what the
// board reports for every reset.
platform_reset_cause_t platform_reset_cause() { return PLATFORM_RESET_UNKNOWN; }

// ---- Vector table -------------------------------------------------------------------

// The table in flash (startup.cpp), copied into RAM so that handlers could be
// changed at run time. VTOR needs the table aligned to its size rounded up
// to a power of two: 128 words.
alignas(512) static platform_vector_table_t ram_vector_table;
static_assert(sizeof(ram_vector_table) <= 512);

void platform_vector_table_to_ram() {
    memcpy(&ram_vector_table, &platform_vector_table, sizeof(ram_vector_table));
    __asm volatile("dsb" ::: "memory");
    reg(max32690::SCB_VTOR) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ram_vector_table));
    __asm volatile("dsb\n\tisb" ::: "memory");
}

// ---- Memory map -----------------------------------------------------------------------

void platform_heap_region(void **start, void **end) {
    *start = _ox_heap_start;
    *end = _ox_heap_end;
}

void platform_stack_region(void **limit, void **top) {
    *limit = _ox_stack_limit;
    *top = _ox_stack_top;
}

// In the section that start-up neither loads nor clears.
__attribute__((section(".noinit"))) static volatile uint32_t retained_word;

uint32_t platform_retained_word_get() { return retained_word; }

void platform_retained_word_set(uint32_t value) { retained_word = value; }
