// The MAX32690's console channel: the EvKit's console UART at 115200 baud
// (8 data bits, no parity, one stop bit), written by polling its transmit
// FIFO.
#include "platform/console.h"

#include <cstdint>

#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"

using max32690::reg;

namespace {

// The EvKit's console is UART2 on P1.9 (receive) and P1.10 (transmit), the
// pins' primary function. Which UART and pins the board's USB-to-serial
// bridge uses, the divisor rule and the oversampling code 0 are taken from
// the board's and the driver library's conventions and still need a second
// source (docs/design.md, "The target build").
constexpr uintptr_t kUart = max32690::UART2;
constexpr uintptr_t kPinPort = max32690::GPIO1;
constexpr uint32_t kPinMask = (1u << 9) | (1u << 10);
constexpr uint32_t kBaud = 115200;
// The baud clock is the peripheral clock divided by CLKDIV, sampled 16 times a bit.
constexpr uint32_t kOversampling = 16;

// Polls of the baud clock's ready flag before the console gives up.
constexpr uint32_t kReadyPolls = 100000;

enum console_state_t { CONSOLE_OFF, CONSOLE_READY, CONSOLE_FAILED };
console_state_t console_state;

// The UART is set up on first use; one that does not come up leaves the
// console silent instead of hanging the board.
bool console_init() {
    max32690_clock_enable(max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_GPIO1);
    max32690_clock_enable(max32690::GCR_PCLKDIS1, max32690::PCLKDIS1_UART2);
    if (!max32690_block_reset(max32690::GCR_RST0, max32690::RST0_UART2)) {
        return false;
    }
    // Primary function: the three function-select registers cleared.
    reg(kPinPort + max32690::GPIO_EN0_CLR) = kPinMask;
    reg(kPinPort + max32690::GPIO_EN1_CLR) = kPinMask;
    reg(kPinPort + max32690::GPIO_EN2_CLR) = kPinMask;
    reg(kUart + max32690::UART_INT_EN) = 0;
    reg(kUart + max32690::UART_CLKDIV) = MAX32690_PERIPHERAL_CLOCK_HZ / (kBaud * kOversampling);
    reg(kUart + max32690::UART_OSR) = 0;
    reg(kUart + max32690::UART_CTRL) = max32690::UART_CTRL_CHAR_SIZE_8 | max32690::UART_CTRL_TX_FLUSH |
                                       max32690::UART_CTRL_RX_FLUSH | max32690::UART_CTRL_BCLKEN;
    for (uint32_t i = 0; i < kReadyPolls; i++) {
        if ((reg(kUart + max32690::UART_CTRL) & max32690::UART_CTRL_BCLKRDY) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void platform_console_write(const char *str, size_t len) {
    if (console_state == CONSOLE_OFF) {
        console_state = console_init() ? CONSOLE_READY : CONSOLE_FAILED;
    }
    if (console_state != CONSOLE_READY) {
        return;
    }
    for (size_t i = 0; i < len; i++) {
        while ((reg(kUart + max32690::UART_STATUS) & max32690::UART_STATUS_TX_FULL) != 0) {
        }
        reg(kUart + max32690::UART_FIFO) = static_cast<uint8_t>(str[i]);
    }
}
