// The serial console. Until the USB serial port carries it, the console is
// the port's own serial channel, which the simulator connects to its
// terminal; it has no input yet.
#include "supervisor/shared/serial.h"

#include "py/oxhal.h"
#include "supervisor/port.h"

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    port_serial_write_substring(text, length);
    return length;
}

void ox_hal_stdout_tx_strn(const char *str, size_t len) { serial_write_substring(str, len); }

int ox_hal_stdin_rx_chr() { return -1; }

uintptr_t ox_hal_stdio_poll(uintptr_t flags) {
    (void)flags;
    return 0;
}
