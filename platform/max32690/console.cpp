// The MAX32690's console channel: the console UART (UART0) at 115200 baud,
// 8 data bits, no parity, one stop bit. Received bytes go from the UART's
// 8-byte FIFO into a receive buffer in the UART's interrupt; output goes
// straight into the transmit FIFO, and the "half empty" interrupt reports
// freed room while a writer waits for it. A UART has no DTR: the channel
// counts as open, at the bit rate it was set up with.
#include "platform/console.h"

#include <cstdint>

#include "platform/core.h"
#include "platform/max32690/console_irq.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"

using max32690::reg;

namespace {

// The console is UART0 (the interface's UART0_IRQn). Which pads carry it
// on the EvKit, in which alternate function, is not in the register tables:
// the pads are left as the boot ROM leaves them. The divisor rule and the
// oversampling code also still need a second source (docs/design.md, "The
// target build").
constexpr uintptr_t kUart = max32690::UART0;
constexpr uint32_t kBitRate = 115200;
// The baud clock is the peripheral clock divided by CLKDIV, sampled 16 times a bit.
constexpr uint32_t kOversampling = 16;

enum console_state_t { CONSOLE_OFF, CONSOLE_READY, CONSOLE_FAILED };
console_state_t console_state;

// The receive buffer: the interrupt writes at head, the main thread reads
// at tail. One slot stays free to tell full from empty.
constexpr uint32_t kRxBytes = 256;
uint8_t rx_buffer[kRxBytes];
volatile uint32_t rx_head;
volatile uint32_t rx_tail;
// Arrivals of the wanted character that platform_console_task has still to report.
volatile int wanted_char = -1;
volatile uint32_t wanted_arrivals;

volatile uint32_t &uart(uintptr_t offset) { return reg(kUart + offset); }

bool console_init() {
    max32690_clock_enable(max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_UART0);
    if (!max32690_block_reset(max32690::GCR_RST0, max32690::RST0_UART0)) {
        return false;
    }
    uart(max32690::UART_INT_EN) = 0;
    uart(max32690::UART_CLKDIV) = MAX32690_PERIPHERAL_CLOCK_HZ / (kBitRate * kOversampling);
    uart(max32690::UART_OSR) = 0;
    uart(max32690::UART_CTRL) = max32690::UART_CTRL_RX_THD_1 | max32690::UART_CTRL_CHAR_SIZE_8 |
                                max32690::UART_CTRL_TX_FLUSH | max32690::UART_CTRL_RX_FLUSH |
                                max32690::UART_CTRL_BCLKEN;
    if (!max32690_wait_bits(kUart + max32690::UART_CTRL, max32690::UART_CTRL_BCLKRDY,
                            max32690::UART_CTRL_BCLKRDY)) {
        return false;
    }
    uart(max32690::UART_INT_FL) = 0xFFFFFFFFu;
    uart(max32690::UART_INT_EN) = max32690::UART_INT_RX_THD | max32690::UART_INT_RX_OV;
    return true;
}

// Sets the UART up on first use; one that does not come up leaves the
// channel closed instead of hanging the board.
bool console_ready() {
    if (console_state == CONSOLE_OFF) {
        console_state = console_init() ? CONSOLE_READY : CONSOLE_FAILED;
    }
    return console_state == CONSOLE_READY;
}

// Moves the received bytes from the FIFO into the buffer; a full buffer
// drops the newest.
void drain_rx_fifo() {
    while ((uart(max32690::UART_STATUS) & max32690::UART_STATUS_RX_EM) == 0) {
        uint8_t c = static_cast<uint8_t>(uart(max32690::UART_FIFO) & 0xFF);
        if (static_cast<int>(c) == wanted_char) {
            wanted_arrivals = wanted_arrivals + 1;
        }
        uint32_t next = (rx_head + 1) % kRxBytes;
        if (next != rx_tail) {
            rx_buffer[rx_head] = c;
            rx_head = next;
        }
    }
}

uint32_t tx_level() {
    return (uart(max32690::UART_STATUS) & max32690::UART_STATUS_TX_LVL_MASK) >> max32690::UART_STATUS_TX_LVL_SHIFT;
}

}  // namespace

void platform_console_irq() {
    uint32_t flags = uart(max32690::UART_INT_FL);
    uart(max32690::UART_INT_FL) = flags;
    drain_rx_fifo();
    if ((flags & max32690::UART_INT_TX_HE) != 0) {
        // Room again: the writer that waited for it is woken by this interrupt.
        uart(max32690::UART_INT_EN) &= ~max32690::UART_INT_TX_HE;
    }
    UART0_IRQHandler();
}

bool platform_console_connected() { return console_ready(); }

uint32_t platform_console_bit_rate() { return kBitRate; }

bool platform_console_can_receive() { return console_ready(); }

size_t platform_console_available() { return (rx_head + kRxBytes - rx_tail) % kRxBytes; }

size_t platform_console_read(uint8_t *buffer, size_t len) {
    size_t n = 0;
    while (n < len && rx_tail != rx_head) {
        buffer[n++] = rx_buffer[rx_tail];
        rx_tail = (rx_tail + 1) % kRxBytes;
    }
    return n;
}

void platform_console_read_flush() { rx_tail = rx_head; }

size_t platform_console_write(const char *str, size_t len) {
    if (!console_ready()) {
        return 0;
    }
    size_t n = 0;
    while (n < len && (uart(max32690::UART_STATUS) & max32690::UART_STATUS_TX_FULL) == 0) {
        uart(max32690::UART_FIFO) = static_cast<uint8_t>(str[n++]);
    }
    if (n < len) {
        // The writer will wait for room: ask for the interrupt that reports it.
        uart(max32690::UART_INT_EN) |= max32690::UART_INT_TX_HE;
    }
    return n;
}

size_t platform_console_write_available() {
    if (!console_ready()) {
        return 0;
    }
    uint32_t level = tx_level();
    return level >= max32690::UART_FIFO_DEPTH ? 0 : max32690::UART_FIFO_DEPTH - level;
}

void platform_console_set_wanted_char(int c) {
    wanted_char = c;
    wanted_arrivals = 0;
}

// DTR never changes on a UART, so only arrivals of the wanted character are
// reported.
void platform_console_task() {
    uint32_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    uint32_t arrivals = wanted_arrivals;
    wanted_arrivals = 0;
    int c = wanted_char;
    if ((primask & 1) == 0) {
        __asm volatile("cpsie i" ::: "memory");
    }
    for (; arrivals > 0 && c >= 0; arrivals--) {
        platform_console_rx_wanted_cb(static_cast<char>(c));
    }
}
