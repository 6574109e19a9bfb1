// The serial console: where the console calls of the port interface
// (ox_hal_stdout_tx_strn, ox_hal_stdin_rx_chr, ox_hal_stdio_poll) go on the
// board.
#pragma once

#include <cstddef>

// Writes text to every console channel; returns length.
size_t serial_write_substring(const char *text, size_t length);
