// The MPS2's UARTs (Arm's APB UART): a data register, a state register with
// "transmitter full" and "receiver full" bits and a control register that
// enables each direction. The emulator sends and receives at once; no baud
// rate is modelled, but the divisor must be set all the same.
#include "ports/mps2/board.h"

namespace {

constexpr uintptr_t kUartBase[] = {0x40004000, 0x40005000};
constexpr uintptr_t UART_DATA = 0x00;
constexpr uintptr_t UART_STATE = 0x04;
constexpr uintptr_t UART_CTRL = 0x08;
constexpr uintptr_t UART_BAUDDIV = 0x10;
constexpr uint32_t STATE_TX_FULL = 1u << 0;
constexpr uint32_t STATE_RX_FULL = 1u << 1;
constexpr uint32_t CTRL_TX_ENABLE = 1u << 0;
constexpr uint32_t CTRL_RX_ENABLE = 1u << 1;
// 25 MHz / 217: 115200 baud, though the emulator ignores it (16 at least).
constexpr uint32_t kBaudDivisor = 217;

volatile uint32_t &reg(mps2_uart_t uart, uintptr_t offset) {
    return *reinterpret_cast<volatile uint32_t *>(kUartBase[uart] + offset);
}

}  // namespace

void mps2_uart_init() {
    for (size_t i = 0; i < sizeof(kUartBase) / sizeof(kUartBase[0]); i++) {
        mps2_uart_t uart = static_cast<mps2_uart_t>(i);
        reg(uart, UART_BAUDDIV) = kBaudDivisor;
        reg(uart, UART_CTRL) = CTRL_TX_ENABLE | CTRL_RX_ENABLE;
    }
}

void mps2_uart_write(mps2_uart_t uart, const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        while ((reg(uart, UART_STATE) & STATE_TX_FULL) != 0) {
        }
        reg(uart, UART_DATA) = static_cast<uint8_t>(str[i]);
    }
}

bool mps2_uart_readable(mps2_uart_t uart) { return (reg(uart, UART_STATE) & STATE_RX_FULL) != 0; }

int mps2_uart_read(mps2_uart_t uart) {
    while (!mps2_uart_readable(uart)) {
        __asm volatile("wfi");
    }
    return static_cast<int>(reg(uart, UART_DATA) & 0xFF);
}
