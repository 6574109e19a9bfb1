// The chip driver interface, console channel: the byte stream that carries
// the board's console until the USB serial port does. It behaves as a
// serial port that a host opens and closes: the host's open raises DTR,
// its line coding gives the bit rate, received bytes wait in a receive
// buffer, and sent bytes go through a transmit buffer that the host drains.
//
// Events (the host raised or dropped DTR, bytes arrived, transmit space
// freed) raise the console interrupt (UART0_IRQn). The firmware's handler
// only notes that the channel needs service; platform_console_task, run
// from the main thread, reports the events through the callbacks below.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the host has the port open (DTR raised).
[[nodiscard]] bool platform_console_connected();
// The host's line coding: bits per second.
[[nodiscard]] uint32_t platform_console_bit_rate();

// Whether a host side exists that can ever send bytes (a simulated chip
// without its outside world has none: its input has ended for good).
[[nodiscard]] bool platform_console_can_receive();

// Bytes waiting in the receive buffer; takes up to len of them.
[[nodiscard]] size_t platform_console_available();
[[nodiscard]] size_t platform_console_read(uint8_t *buffer, size_t len);
// Drops every byte waiting in the receive buffer.
void platform_console_read_flush();

// Puts up to len bytes into the transmit buffer; returns how many it took
// (0 when the buffer is full or the host does not have the port open).
[[nodiscard]] size_t platform_console_write(const char *str, size_t len);
// Free room in the transmit buffer.
[[nodiscard]] size_t platform_console_write_available();

// A byte that platform_console_task reports through
// platform_console_rx_wanted_cb when it arrives (-1: none).
void platform_console_set_wanted_char(int c);

// Reports the events since the last call through the callbacks: a change
// of DTR, and each arrival of the wanted character.
void platform_console_task();

// Callbacks that the firmware defines; they run on the main thread, inside
// platform_console_task.
void platform_console_line_state_cb(bool dtr, bool rts);
void platform_console_rx_wanted_cb(char wanted_char);
