// Start-up of the MAX32690's Cortex-M4F: the vector table at the start of
// flash and the reset handler, which turns the FPU on, loads the initialised
// data, clears the zero-initialised data and calls main. The chip's 112
// interrupt lines all have a slot; a line whose handler nobody defines, and
// a fault that the port does not handle, end in platform_unhandled_trap.
#include <cstdint>
#include <cstring>

#include "platform/max32690/registers.h"
#include "platform/max32690/trap.h"

using max32690::reg;

// The linker script (max32690.ld) places these.
extern "C" {
extern uint32_t _ox_stack_top;
extern uint32_t _ox_data_load;
extern uint32_t _ox_data_start;
extern uint32_t _ox_data_end;
extern uint32_t _ox_bss_start;
extern uint32_t _ox_bss_end;
extern void (*__preinit_array_start[])();
extern void (*__preinit_array_end[])();
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main();
}

extern "C" [[noreturn]] void Reset_Handler() {
    // Before any floating-point instruction runs.
    reg(max32690::SCB_CPACR) |= max32690::CPACR_FPU_FULL_ACCESS;
    __asm volatile("dsb\n\tisb" ::: "memory");
    size_t data_bytes = reinterpret_cast<uintptr_t>(&_ox_data_end) - reinterpret_cast<uintptr_t>(&_ox_data_start);
    memcpy(&_ox_data_start, &_ox_data_load, data_bytes);
    size_t bss_bytes = reinterpret_cast<uintptr_t>(&_ox_bss_end) - reinterpret_cast<uintptr_t>(&_ox_bss_start);
    memset(&_ox_bss_start, 0, bss_bytes);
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
    main();
    platform_unhandled_trap(PLATFORM_TRAP_MAIN_RETURNED);
}

// The fault handlers and interrupt handlers: weak, so that the port's own
// definitions take their place.
extern "C" {
void platform_default_fault() { platform_unhandled_trap(PLATFORM_TRAP_FAULT); }
void platform_default_irq() { platform_unhandled_trap(PLATFORM_TRAP_INTERRUPT); }

#define OX_WEAK_FAULT __attribute__((weak, alias("platform_default_fault")))
#define OX_WEAK_IRQ __attribute__((weak, alias("platform_default_irq")))
void NMI_Handler() OX_WEAK_FAULT;
void HardFault_Handler() OX_WEAK_FAULT;
void MemManage_Handler() OX_WEAK_FAULT;
void BusFault_Handler() OX_WEAK_FAULT;
void UsageFault_Handler() OX_WEAK_FAULT;
void SVC_Handler() OX_WEAK_IRQ;
void DebugMon_Handler() OX_WEAK_IRQ;
void PendSV_Handler() OX_WEAK_IRQ;
void SysTick_Handler() OX_WEAK_IRQ;
void PF_IRQHandler() OX_WEAK_IRQ;
void WDT0_IRQHandler() OX_WEAK_IRQ;
void USB_IRQHandler() OX_WEAK_IRQ;
void RTC_IRQHandler() OX_WEAK_IRQ;
void TRNG_IRQHandler() OX_WEAK_IRQ;
void TMR0_IRQHandler() OX_WEAK_IRQ;
void TMR1_IRQHandler() OX_WEAK_IRQ;
void TMR2_IRQHandler() OX_WEAK_IRQ;
void TMR3_IRQHandler() OX_WEAK_IRQ;
void TMR4_IRQHandler() OX_WEAK_IRQ;
void TMR5_IRQHandler() OX_WEAK_IRQ;
void I2C0_IRQHandler() OX_WEAK_IRQ;
void UART0_IRQHandler() OX_WEAK_IRQ;
void UART1_IRQHandler() OX_WEAK_IRQ;
void SPI0_IRQHandler() OX_WEAK_IRQ;
void SPI1_IRQHandler() OX_WEAK_IRQ;
void SPI2_IRQHandler() OX_WEAK_IRQ;
void ADC_IRQHandler() OX_WEAK_IRQ;
void FLC0_IRQHandler() OX_WEAK_IRQ;
void GPIO0_IRQHandler() OX_WEAK_IRQ;
void GPIO1_IRQHandler() OX_WEAK_IRQ;
void GPIO2_IRQHandler() OX_WEAK_IRQ;
void UART2_IRQHandler() OX_WEAK_IRQ;
void I2C1_IRQHandler() OX_WEAK_IRQ;
void GPIO3_IRQHandler() OX_WEAK_IRQ;
void I2C2_IRQHandler() OX_WEAK_IRQ;
void FLC1_IRQHandler() OX_WEAK_IRQ;
void UART3_IRQHandler() OX_WEAK_IRQ;
}

namespace {

using handler_t = void (*)();

constexpr unsigned kExternalIrqs = 112;

// Word 0 is the initial stack pointer, then the 15 system exceptions, then
// the external interrupt lines by number.
struct vector_table_t {
    void *initial_sp;
    handler_t system[15];
    handler_t irq[kExternalIrqs];
};
static_assert(sizeof(vector_table_t) == 4 * (16 + kExternalIrqs));

constexpr handler_t D = platform_default_irq;

}  // namespace

// Its own section, which the linker script puts first in flash.
extern "C" __attribute__((section(".isr_vector"), used)) const vector_table_t platform_vector_table = {
    &_ox_stack_top,
    {
        Reset_Handler, NMI_Handler, HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler,
        nullptr, nullptr, nullptr, nullptr, SVC_Handler, DebugMon_Handler, nullptr, PendSV_Handler,
        SysTick_Handler,
    },
    {
        // 0-15
        PF_IRQHandler, WDT0_IRQHandler, USB_IRQHandler, RTC_IRQHandler, TRNG_IRQHandler, TMR0_IRQHandler,
        TMR1_IRQHandler, TMR2_IRQHandler, TMR3_IRQHandler, TMR4_IRQHandler, TMR5_IRQHandler, D, D,
        I2C0_IRQHandler, UART0_IRQHandler, UART1_IRQHandler,
        // 16-31
        SPI0_IRQHandler, SPI1_IRQHandler, SPI2_IRQHandler, D, ADC_IRQHandler, D, D, FLC0_IRQHandler,
        GPIO0_IRQHandler, GPIO1_IRQHandler, GPIO2_IRQHandler, D, D, D, D, D,
        // 32-47
        D, D, UART2_IRQHandler, D, I2C1_IRQHandler, D, D, D, D, D, D, D, D, D, D, D,
        // 48-63
        D, D, D, D, D, D, D, D, D, D, GPIO3_IRQHandler, D, D, D, I2C2_IRQHandler, D,
        // 64-79
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
        // 80-95
        D, D, D, D, D, D, D, FLC1_IRQHandler, UART3_IRQHandler, D, D, D, D, D, D, D,
        // 96-111
        D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
    },
};
