// The host's standard input and output as the bare VM's console, with
// sys.stderr on the host's standard error. Output goes out as it is: a
// host terminal or pipe wants "\n" line ends, not the "\r\n" of the
// board's serial line. Input is read a byte at a time from
// the descriptor, so the REPL and input() share one unbuffered stream.
#include "oxbow/hostconsole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "py/objconsole.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

namespace {

int host_rx_chr() {
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n == 0 || errno != EINTR) {
            return -1;
        }
        // Interrupted by Ctrl-C: let the pending KeyboardInterrupt through.
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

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

void host_tx_strn(const char *str, size_t len) { host_write(STDOUT_FILENO, str, len); }
// sys.stderr goes to the host's standard error, apart from program output.
void host_tx_strn_err(const char *str, size_t len) { host_write(STDERR_FILENO, str, len); }

ox_uint_t host_poll(ox_uint_t flags) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
    ox_uint_t ready = 0;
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

const ox_console_hooks_t host_console = {host_rx_chr, host_tx_strn, host_poll};

void on_sigint(int) { ox_sched_keyboard_interrupt(); }

}  // namespace

void oxbow_hostconsole_install() {
    ox_console_set_hooks(&host_console);
    ox_console_set_stderr_tx(host_tx_strn_err);
    struct sigaction sa = {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &sa, nullptr);
}

bool oxbow_hostconsole_read_line(std::string *line) {
    line->clear();
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            // Ctrl-C at the prompt drops the line typed so far.
            OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
            write(STDOUT_FILENO, "\nKeyboardInterrupt\n", 19);
            line->clear();
            continue;
        }
        if (n <= 0) {
            return !line->empty();
        }
        line->push_back(static_cast<char>(c));
        if (c == '\n') {
            return true;
        }
    }
}
