// The MAX32690 port's own serial channel: the console channel of the chip
// driver interface, standing in for the USB serial port's console until
// USB carries it. Its interrupt queues the channel's service on the main
// thread, as the USB interrupt queues the USB task; the service reports
// DTR changes (a terminal opened: a status-bar update; dropped at 1200
// bit/s: the reset into the bootloader) and the interrupt character.
#include "platform/console.h"
#include "platform/core.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/status_bar.h"

// The bit rate at which a host that drops DTR asks for the bootloader.
#define SERIAL_TOUCH_BIT_RATE (1200)

static background_callback_t console_service_cb;
static int interrupt_char = -1;

static void console_service(void *data) {
    (void)data;
    platform_console_task();
}

void UART0_IRQHandler() { background_callback_add(&console_service_cb, console_service, nullptr); }

void platform_console_line_state_cb(bool dtr, bool rts) {
    (void)rts;
    if (dtr) {
        supervisor_status_bar_request_update(true);
    } else if (platform_console_bit_rate() == SERIAL_TOUCH_BIT_RATE) {
        reset_to_bootloader();
    }
}

void platform_console_rx_wanted_cb(char wanted_char) {
    if (interrupt_char >= 0 && static_cast<unsigned char>(wanted_char) == interrupt_char) {
        platform_console_read_flush();
        ox_sched_keyboard_interrupt();
    }
}

void port_serial_set_interrupt_char(int c) {
    interrupt_char = c;
    platform_console_set_wanted_char(c);
}

bool port_serial_connected() { return platform_console_connected(); }

bool port_serial_can_receive() { return platform_console_can_receive(); }

uint32_t port_serial_bytes_available() { return static_cast<uint32_t>(platform_console_available()); }

char port_serial_read() {
    uint8_t c;
    return platform_console_read(&c, 1) == 1 ? static_cast<char>(c) : static_cast<char>(0xff);
}

// Waits until the host has taken some output, or has closed the port.
static void wait_for_room() {
    common_hal_mcu_disable_interrupts();
    if (platform_console_write_available() == 0 && platform_console_connected()) {
        platform_wait_for_interrupt();
    }
    common_hal_mcu_enable_interrupts();
    background_callback_run_all();
}

size_t port_serial_write_substring(const char *text, size_t length) {
    size_t done = 0;
    // The connection is tested on every pass: output to a terminal that went
    // away is dropped, not waited for.
    while (done < length && platform_console_connected()) {
        size_t n = platform_console_write(text + done, length - done);
        done += n;
        if (done < length && n == 0) {
            if (platform_in_handler_mode()) {
                break;  // a handler cannot wait for the host
            }
            wait_for_room();
        }
    }
    return length;
}
