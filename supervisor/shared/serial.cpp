// The serial console: output to every channel (with the boot capture),
// input from them, the interrupt character, the standard streams' cooked
// output and message printing.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/compressed_message.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

vstr_t *boot_output;

static bool serial_console_early_inited;
static bool first_write_done;
static bool serial_console_write_disabled;
static bool serial_display_write_disabled;

// The board's own serial channel: none on this board.
static void board_serial_early_init() {}
static void board_serial_init() {}
static bool board_serial_connected() { return false; }
static uint32_t board_serial_bytes_available() { return 0; }
static char board_serial_read() { return static_cast<char>(0xff); }
static void board_serial_write_substring(const char *text, size_t length) {
    (void)text;
    (void)length;
}

void serial_early_init() {
    if (serial_console_early_inited) {
        return;
    }
    board_serial_early_init();
    serial_console_early_inited = true;
}

void serial_init() {
    first_write_done = false;
    board_serial_init();
}

bool serial_connected() { return board_serial_connected() || port_serial_connected(); }

uint32_t serial_bytes_available() { return board_serial_bytes_available() + port_serial_bytes_available(); }

char serial_read() {
    if (board_serial_bytes_available() > 0) {
        return board_serial_read();
    }
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    return static_cast<char>(0xff);
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (serial_console_write_disabled) {
        return length;
    }
    // A terminal that has just opened the port gets a moment before the
    // first output of this start.
    if (port_serial_connected() && !first_write_done) {
        ox_hal_delay_ms(50);
        first_write_done = true;
    }
    board_serial_write_substring(text, length);
    port_serial_write_substring(text, length);
    return length;
}

void serial_write(const char *text) { serial_write_substring(text, strlen(text)); }

bool serial_console_write_disable(bool disabled) {
    bool previous = serial_console_write_disabled;
    serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = serial_display_write_disabled;
    serial_display_write_disabled = disabled;
    return previous;
}

// ---- The console output routine and the boot capture ---------------------------

#define TRUNCATED_NOTE OX_COMPRESSED_ROM_TEXT("[truncated due to length]")

void ox_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        char note[OX_MESSAGE_MAX_LEN + 1];
        decompress(TRUNCATED_NOTE, note);
        size_t note_len = decompress_length(TRUNCATED_NOTE) - 1;
        size_t room = SERIAL_BOOT_OUTPUT_LIMIT - (note_len + 1);
        size_t have = vstr_len(boot_output);
        if (have + len > room) {
            if (have < room) {
                vstr_add_strn(boot_output, str, room - have);
            }
            vstr_add_strn(boot_output, note, note_len);
            vstr_add_strn(boot_output, "\n", 1);
            boot_output = nullptr;
        } else {
            vstr_add_strn(boot_output, str, len);
        }
    }
    serial_write_substring(str, len);
}

void ox_hal_stdout_tx_str(const char *str) { ox_hal_stdout_tx_strn(str, strlen(str)); }

// The console printer of the core cooks line ends (and remembers a CR at
// the end of one piece of output for the next).
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len) { ox_plat_print.print_strn(ox_plat_print.data, str, len); }

void serial_write_compressed(ox_rom_error_text_t msg) { ox_printf(&ox_sys_stdout_print, "%S", msg); }

// ---- Input -------------------------------------------------------------------------

int ox_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() > 0) {
            return static_cast<unsigned char>(serial_read());
        }
        if (!port_serial_can_receive()) {
            return -1;  // no channel can ever deliver a byte
        }
        // Nothing yet: sleep until the next interrupt (a key, a change of
        // the line state, an alarm).
        port_idle_until_interrupt();
    }
}

uintptr_t ox_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ready = 0;
    if ((flags & OX_STREAM_POLL_RD) != 0 && serial_bytes_available() > 0) {
        ready |= OX_STREAM_POLL_RD;
    }
    return ready;
}

void ox_hal_set_interrupt_char(int c) { port_serial_set_interrupt_char(c); }
