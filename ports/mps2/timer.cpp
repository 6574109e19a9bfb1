// The millisecond tick of the emulated board: timer 0 (Arm's APB timer, a
// 32-bit down-counter at the 25 MHz system clock) reloads every millisecond
// and interrupts; the handler counts.
#include "ports/mps2/board.h"

namespace {

constexpr uintptr_t TIMER0 = 0x40000000;
constexpr uintptr_t TIMER_CTRL = TIMER0 + 0x00;
constexpr uintptr_t TIMER_VALUE = TIMER0 + 0x04;
constexpr uintptr_t TIMER_RELOAD = TIMER0 + 0x08;
constexpr uintptr_t TIMER_INTCLEAR = TIMER0 + 0x0C;
constexpr uint32_t CTRL_ENABLE = 1u << 0;
constexpr uint32_t CTRL_IRQ_ENABLE = 1u << 3;
constexpr uint32_t kSystemClockHz = 25000000;
// The timer's interrupt line, and the NVIC's set-enable register for it.
constexpr unsigned kTimer0Irq = 8;
constexpr uintptr_t NVIC_ISER0 = 0xE000E100;

volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

volatile uint64_t ticks_ms;

}  // namespace

extern "C" void TIMER0_IRQHandler() {
    reg(TIMER_INTCLEAR) = 1;
    ticks_ms = ticks_ms + 1;
}

void mps2_timer_init() {
    reg(TIMER_CTRL) = 0;
    reg(TIMER_RELOAD) = kSystemClockHz / 1000 - 1;
    reg(TIMER_VALUE) = kSystemClockHz / 1000 - 1;
    reg(TIMER_INTCLEAR) = 1;
    reg(TIMER_CTRL) = CTRL_ENABLE | CTRL_IRQ_ENABLE;
    reg(NVIC_ISER0) = 1u << kTimer0Irq;
}

uint64_t mps2_timer_ms() {
    // Two reads that agree: the handler did not run between the halves.
    for (;;) {
        uint64_t a = ticks_ms;
        uint64_t b = ticks_ms;
        if (a == b) {
            return a;
        }
    }
}
