// Start-up of the MAX32690's Cortex-M4F: the vector table at the start of
// flash and the reset handler, which turns the FPU on, loads the initialised
// data (and the flash routines that run from RAM), clears the
// zero-initialised data and calls firmware_main. Every handler name is weak:
// the firmware defines the ones it uses; a fault or interrupt that nobody
// handles ends in platform_unhandled_trap.
#include <cstdint>
#include <cstring>

#include "platform/core.h"
#include "platform/max32690/console_irq.h"
#include "platform/max32690/linker.h"
#include "platform/max32690/registers.h"
#include "platform/max32690/trap.h"
#include "platform/max32690/vectors.h"

using max32690::reg;

extern "C" [[noreturn]] void Reset_Handler() {
    // Before any floating-point instruction runs.
    reg(max32690::SCB_CPACR) |= max32690::CPACR_FPU_FULL_ACCESS;
    __asm volatile("dsb\n\tisb" ::: "memory");
    memcpy(_ox_data_start, _ox_data_load, static_cast<size_t>(_ox_data_end - _ox_data_start));
    memset(_ox_bss_start, 0, static_cast<size_t>(_ox_bss_end - _ox_bss_start));
    // Faults other than the hard fault get their own handlers.
    reg(max32690::SCB_SHCSR) |= max32690::SHCSR_FAULTS_ENABLE;
    // Firmware objects have no dynamic initialisers (a test checks); the C
    // library may.
    for (void (**f)() = __preinit_array_start; f < __preinit_array_end; f++) {
        (*f)();
    }
    for (void (**f)() = __init_array_start; f < __init_array_end; f++) {
        (*f)();
    }
    firmware_main();
    platform_unhandled_trap(PLATFORM_TRAP_MAIN_RETURNED);
}

extern "C" void platform_default_fault() { platform_unhandled_trap(PLATFORM_TRAP_FAULT); }
extern "C" void platform_default_irq() { platform_unhandled_trap(PLATFORM_TRAP_INTERRUPT); }

// The handlers that platform/core.h names, weak here so that the link keeps
// working for a program that leaves one out.
#define OX_WEAK_FAULT __attribute__((weak, alias("platform_default_fault")))
#define OX_WEAK_IRQ __attribute__((weak, alias("platform_default_irq")))
void HardFault_Handler() OX_WEAK_FAULT;
void MemManage_Handler() OX_WEAK_FAULT;
void BusFault_Handler() OX_WEAK_FAULT;
void UsageFault_Handler() OX_WEAK_FAULT;
void SysTick_Handler() OX_WEAK_IRQ;
void RTC_IRQHandler() OX_WEAK_IRQ;
void UART0_IRQHandler() OX_WEAK_IRQ;

namespace {

using handler_t = void (*)();
// A line that nothing on this board uses.
constexpr handler_t D = platform_default_irq;
constexpr handler_t F = platform_default_fault;

}  // namespace

// Its own section, which the linker script puts first in flash. The console
// UART's line goes to the console driver, which serves the UART and then
// calls the firmware's UART0_IRQHandler (console_irq.h).
extern "C" __attribute__((section(".isr_vector"), used)) const platform_vector_table_t platform_vector_table = {
    _ox_stack_top,
    {
        Reset_Handler, F /* NMI */, HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler,
        nullptr, nullptr, nullptr, nullptr, D /* SVCall */, D /* DebugMonitor */, nullptr, D /* PendSV */,
        SysTick_Handler,
    },
    {
        // 0-15: RTC_IRQn = 3, UART0_IRQn = 14
        D, D, D, RTC_IRQHandler, D, D, D, D, D, D, D, D, D, D, platform_console_irq, D,
        // 16-111
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
    },
};
static_assert(RTC_IRQn == 3 && UART0_IRQn == 14, "the vector table's slots");
