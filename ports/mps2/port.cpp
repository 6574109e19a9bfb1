// The bare VM's port on the emulated test board: what py/oxhal.h asks of a
// port, over the board (see board.h), and the host port's calls that the
// oxbow front end makes (ports/host/host.h). As on the host there is no
// background work, the memory services are the host port's
// (ports/host/port_memory.cpp: no outer heap, no stack guard), and a reset
// into safe mode ends the program with 64 + the reason; the console is the
// UART and the ticks come from the board's timer.
#include <unistd.h>

#include <cstdio>

#include "ports/host/host.h"
#include "ports/mps2/board.h"
#include "ports/mps2/semihosting.h"
#include "py/map.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/stream.h"

void host_write(int fd, const char *str, size_t len) {
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
        mps2_uart_write(fd == STDOUT_FILENO ? MPS2_UART_CONSOLE : MPS2_UART_ERRORS, str, len);
    }
}

// ---- Built-in modules ------------------------------------------------------------

const ox_map_t ox_port_builtin_module_map = {1, 1, 1, 0, 0, nullptr};

// ---- Console ----------------------------------------------------------------

void ox_hal_stdout_tx_strn(const char *str, size_t len) { mps2_uart_write(MPS2_UART_CONSOLE, str, len); }

// A serial line never ends: this waits for the next byte.
int ox_hal_stdin_rx_chr() { return mps2_uart_read(MPS2_UART_CONSOLE); }

uintptr_t ox_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ready = OX_STREAM_POLL_WR;
    if (mps2_uart_readable(MPS2_UART_CONSOLE)) {
        ready |= OX_STREAM_POLL_RD;
    }
    return ready & flags;
}

// ---- Reset into safe mode ------------------------------------------------------

void reset_into_safe_mode(safe_mode_t reason) {
    fflush(stdout);
    char text[64];
    int n = snprintf(text, sizeof(text), "oxbow: reset into safe mode, reason %d\n", static_cast<int>(reason));
    mps2_uart_write(MPS2_UART_ERRORS, text, static_cast<size_t>(n));
    semihosting_exit(HOST_SAFE_MODE_EXIT_BASE + static_cast<int>(reason));
}

// ---- Memory ------------------------------------------------------------------------

// The test board's RAM is the program's own: no outer heap to grow into.
bool host_heap_init(size_t bytes) {
    (void)bytes;
    return false;
}

// ---- Interrupts and background work ------------------------------------------------

static unsigned irq_nesting_count;

void common_hal_mcu_disable_interrupts() {
    mps2_irq_disable();
    irq_nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    if (irq_nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_nesting_count--;
    if (irq_nesting_count == 0) {
        mps2_irq_enable();
    }
}

void background_callback_run_all() {}

// ---- Time and randomness ----------------------------------------------------------

uint64_t supervisor_ticks_ms64() { return mps2_timer_ms(); }

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

// The test board has no random source.
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    (void)buffer;
    (void)length;
    return false;
}

// ---- Settings and the drive image -------------------------------------------------

// No settings: every key takes its default.
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_val) {
    (void)key;
    return default_val;
}

// The emulated board has no files to keep a drive image in.
bool host_drive_image_open(const char *path) {
    char text[160];
    int n = snprintf(text, sizeof(text), "oxbow: no drive image on this board: '%s'\n", path);
    mps2_uart_write(MPS2_UART_ERRORS, text, n < 0 ? 0 : n >= int(sizeof(text)) ? sizeof(text) - 1 : size_t(n));
    return false;
}

uint32_t host_drive_image_blocks() { return 0; }

bool host_drive_image_read(uint8_t *buf, uint32_t block, uint32_t count) {
    (void)buf;
    (void)block;
    (void)count;
    return false;
}

bool host_drive_image_write(const uint8_t *buf, uint32_t block, uint32_t count) {
    (void)buf;
    (void)block;
    (void)count;
    return false;
}

bool host_drive_image_sync() { return false; }

void host_drive_image_close() {}
