// The host port: the port interface over the host system (see host.h).
#include "ports/host/host.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>


#include "py/map.h"
#include "py/objstr.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/stream.h"

void host_write(int fd, const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, str, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        str += n;
        len -= static_cast<size_t>(n);
    }
}

// ---- Built-in modules ------------------------------------------------------------

// The host adds none.
const ox_map_t ox_port_builtin_module_map = {1, 1, 1, 0, 0, nullptr};

// ---- Console ----------------------------------------------------------------

void ox_hal_stdout_tx_strn(const char *str, size_t len) { host_write(STDOUT_FILENO, str, len); }

int ox_hal_stdin_rx_chr() {
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n == 0 || errno != EINTR) {
            return -1;
        }
        // Interrupted by a signal (Ctrl-C): let a pending KeyboardInterrupt through.
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

uintptr_t ox_hal_stdio_poll(uintptr_t flags) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
    uintptr_t ready = 0;
    if (poll(fds, 2, 0) > 0) {
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ready |= OX_STREAM_POLL_RD;
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            ready |= OX_STREAM_POLL_WR;
        }
    }
    return ready & flags;
}

// Ctrl-C reaches the host through its SIGINT handler, whatever the byte.
void ox_hal_set_interrupt_char(int c) { (void)c; }

// ---- Reset into safe mode ------------------------------------------------------

void reset_into_safe_mode(safe_mode_t reason) {
    fflush(stdout);
    fprintf(stderr, "%s: reset into safe mode, reason %d\n", program_invocation_short_name, static_cast<int>(reason));
    _exit(HOST_SAFE_MODE_EXIT_BASE + static_cast<int>(reason));
}

// ---- Memory ------------------------------------------------------------------------

// The outer heap over address space reserved at start-up. Pages are taken
// from the host only when something is written to them, so a large ceiling
// costs nothing until the collected heap grows into it.
bool host_heap_init(size_t bytes) {
    void *mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mem != MAP_FAILED && port_memory_set_outer_heap(mem, bytes);
}

// ---- Interrupts and background work ------------------------------------------------

// The host's signal handlers only store the pending exception, so masking
// is the board's nesting count and nothing more.
static unsigned irq_nesting_count;

void common_hal_mcu_disable_interrupts() { irq_nesting_count++; }

void common_hal_mcu_enable_interrupts() {
    if (irq_nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_nesting_count--;
}

void background_callback_run_all() {}

// ---- Time and randomness ----------------------------------------------------------

// From the same start as time.monotonic_ns (ports/host/time.cpp).
uint64_t supervisor_ticks_ms64() { return common_hal_time_monotonic_ns() / 1000000; }

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

// Sleeps in slices, so that a Ctrl-C (whose signal handler stores the
// pending exception and cuts the sleep short) ends the wait.
void ox_hal_delay_ms(uint32_t delay_ms) {
    uint64_t end = supervisor_ticks_ms64() + delay_ms;
    while (!ox_hal_is_interrupted()) {
        uint64_t now = supervisor_ticks_ms64();
        if (now >= end) {
            return;
        }
        uint64_t left = end - now;
        if (left > 100) {
            left = 100;
        }
        struct timespec ts = {0, static_cast<long>(left) * 1000000};
        nanosleep(&ts, nullptr);
    }
}

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}


// ---- Settings -----------------------------------------------------------------------------

// The bare VM's settings are its environment.
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_val) {
    const char *value = getenv(key);
    if (value == nullptr) {
        return default_val;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t str = ox_obj_new_str(value, strlen(value));
        nlr_pop();
        return str;
    }
    return default_val;  // not UTF-8 text
}
