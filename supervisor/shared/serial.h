// The serial console: where everything the firmware prints and every key
// typed pass. The console is the USB serial port's console interface; until
// USB carries it, the port's own serial channel stands in for it (the
// board hooks are empty on this board). The console calls of the port
// interface (ox_hal_stdout_tx_strn, ox_hal_stdin_rx_chr, ox_hal_stdio_poll)
// are defined here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

struct vstr_t;

void serial_early_init();
// Called when the console's transport starts (USB, or the stand-in):
// the next write waits 50 ms for a freshly opened terminal.
void serial_init();
// A terminal has the console open.
[[nodiscard]] bool serial_connected();
[[nodiscard]] uint32_t serial_bytes_available();
// One byte; 0xFF when none waits.
[[nodiscard]] char serial_read();
void serial_write(const char *text);
// Writes text to every console channel; returns length (also when the text
// was dropped because no terminal has the console open).
size_t serial_write_substring(const char *text, size_t length);
// Switch console output off (true) or on; return the previous state.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Prints a firmware message through the sys.stdout printer (line ends
// cooked, boot capture included).
void serial_write_compressed(ox_rom_error_text_t msg);

// The console output routine's other calls (ox_hal_stdout_tx_strn is in
// py/oxhal.h).
void ox_hal_stdout_tx_str(const char *str);
// Sends str with every "\n" not preceded by "\r" sent as "\r\n".
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len);

// The capture of what boot.py prints, for boot_out.txt: while set, console
// output is appended to it, up to SERIAL_BOOT_OUTPUT_LIMIT bytes including
// the truncation note; then capture stops.
#define SERIAL_BOOT_OUTPUT_LIMIT (512)
extern vstr_t *boot_output;
