// The chip driver interface, processor core and memory map: interrupt
// masking and the interrupt controller, the wait for an interrupt, the
// system reset, the core clock's tick timer and the RAM regions.
// platform/sim/ implements it for the host build (the simulated MAX32690);
// a chip build implements the same calls over the Cortex-M core and the
// linker's memory layout. Nothing here knows the VM or the supervisor.
#pragma once

#include <cstdint>

// ---- Interrupt masking (PRIMASK) ------------------------------------------

// Masks all interrupts (PRIMASK set), after a memory barrier.
void platform_irq_disable();
// Unmasks all interrupts (PRIMASK clear), after a memory barrier. An
// interrupt that became pending while masked is taken right here.
void platform_irq_enable();
// Whether the processor runs an interrupt or fault handler (handler mode).
[[nodiscard]] bool platform_in_handler_mode();

// ---- Interrupt controller (NVIC) ------------------------------------------

// External interrupt lines of the MAX32690 that the firmware uses.
enum platform_irqn_t {
    RTC_IRQn = 3,
    UART0_IRQn = 14,  // the console channel (platform/console.h)
};

void NVIC_EnableIRQ(platform_irqn_t irq);
void NVIC_DisableIRQ(platform_irqn_t irq);
void NVIC_ClearPendingIRQ(platform_irqn_t irq);
// 0 is the most urgent of the 8 levels, 7 the least.
void NVIC_SetPriority(platform_irqn_t irq, uint32_t priority);

// The handlers that the vector table names: the firmware defines them.
void HardFault_Handler();
void MemManage_Handler();
void BusFault_Handler();
void UsageFault_Handler();
void SysTick_Handler();
void RTC_IRQHandler();
void UART0_IRQHandler();

// Moves the vector table to RAM (the firmware's start-up does it once).
void platform_vector_table_to_ram();

// ---- Waiting ----------------------------------------------------------------

// A data barrier, then sleep until an interrupt is pending (WFI). The
// processor wakes for a pending interrupt even while interrupts are masked;
// the handler then runs when they are unmasked.
void platform_wait_for_interrupt();
// A data barrier only (what is left of an idle that does not sleep).
void platform_data_barrier();

// ---- System tick timer -------------------------------------------------------

// Starts the core's tick timer: an interrupt every reload + 1 core clock
// cycles, at the given priority. 0 on success.
[[nodiscard]] int SysTick_Config(uint32_t reload);

// ---- Reset and halt -------------------------------------------------------

// Requests a system reset through the application interrupt and reset
// control register (key 0x5FA, priority grouping kept). RAM is lost except
// the retained word.
[[noreturn]] void platform_system_reset();
// Stops the processor for good: interrupts masked, nothing runs until a
// reset or a power cycle.
[[noreturn]] void platform_halt();

// Why the processor last started (the reset block's flags).
enum platform_reset_cause_t {
    PLATFORM_RESET_POWER_ON = 0,
    PLATFORM_RESET_BROWNOUT = 1,
    PLATFORM_RESET_SOFTWARE = 2,
    PLATFORM_RESET_PIN = 4,
    PLATFORM_RESET_WATCHDOG = 5,
    PLATFORM_RESET_UNKNOWN = 6,
};
[[nodiscard]] platform_reset_cause_t platform_reset_cause();

// ---- The firmware's entry -----------------------------------------------------

// What the start-up code calls after every reset, once RAM is set up; the
// processor halts if it returns.
int firmware_main();

// ---- Memory map ---------------------------------------------------------------

// The RAM between the end of the firmware's static data and the limit of
// the main stack, 16-byte aligned.
void platform_heap_region(void **start, void **end);
// The main stack: its lowest address (the limit) and one past its highest
// (the top). On the chip it is the 25600 bytes below the top of RAM.
void platform_stack_region(void **limit, void **top);

// One word of RAM that start-up does not clear and a reset keeps.
uint32_t platform_retained_word_get();
void platform_retained_word_set(uint32_t value);
