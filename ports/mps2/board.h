// The emulated test board: the Cortex-M4 FPGA image (AN386) of Arm's MPS2
// board as qemu-system-arm models it (-M mps2-an386). Its UARTs carry the
// console, its timer the ticks; semihosting reaches the host's files.
#pragma once

#include <cstddef>
#include <cstdint>

// The UARTs that carry the bare VM's standard streams: standard input and
// output on UART0, standard error on UART1.
enum mps2_uart_t { MPS2_UART_CONSOLE = 0, MPS2_UART_ERRORS = 1 };

void mps2_uart_init();
// Sends the bytes, waiting while the transmitter is full.
void mps2_uart_write(mps2_uart_t uart, const char *str, size_t len);
// The next received byte, waiting for it.
[[nodiscard]] int mps2_uart_read(mps2_uart_t uart);
// Whether a received byte is waiting.
[[nodiscard]] bool mps2_uart_readable(mps2_uart_t uart);

// Starts the millisecond tick from timer 0.
void mps2_timer_init();
// Milliseconds since mps2_timer_init.
[[nodiscard]] uint64_t mps2_timer_ms();

// Masks and unmasks all interrupts (PRIMASK).
void mps2_irq_disable();
void mps2_irq_enable();

// The command line given to the emulator, split into words: argv[0] is the
// program's path as the host names it.
void mps2_args(int *argc, char ***argv);
