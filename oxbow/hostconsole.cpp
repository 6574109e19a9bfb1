// The host's standard input and output as the bare VM's console (the host
// port's console calls), with sys.stderr on the host's standard error.
// Output goes out as it is: a host terminal or pipe wants "\n" line ends,
// not the "\r\n" of the board's serial line. Input is read a byte at a
// time from the descriptor, so the REPL and input() share one unbuffered
// stream.
#include "oxbow/hostconsole.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ports/host/host.h"
#include "py/objconsole.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// sys.stderr goes to the host's standard error, apart from program output.
void host_tx_strn_err(const char *str, size_t len) { host_write(STDERR_FILENO, str, len); }

const ox_console_hooks_t host_console = {ox_hal_stdin_rx_chr, ox_hal_stdout_tx_strn, ox_hal_stdio_poll};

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
