// The console's host side: the terminal the simulator was started from (in
// raw mode, Ctrl-] leaves) or a pseudo-terminal for terminal programs to
// open and close. Opening the pseudo-terminal is the host raising DTR,
// closing it dropping DTR; its bit rate is the port's line coding.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/core.h"
#include "platform/sim/runner/runner.h"
#include "platform/sim/sim_clock.h"

// Ctrl-]: the key that leaves the simulator; the board never uses it.
#define RUNNER_ESCAPE_KEY (0x1d)

static struct termios saved_termios;
static volatile sig_atomic_t terminal_raw;

void runner_restore_terminal() {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
        terminal_raw = 0;
    }
}

static uint32_t speed_to_bps(speed_t s) {
    static const struct {
        speed_t code;
        uint32_t bps;
    } table[] = {{B0, 0},         {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                 {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},
                 {B1800, 1800},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                 {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
                 {B500000, 500000}, {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000}};
    for (const auto &e : table) {
        if (e.code == s) {
            return e.bps;
        }
    }
    return 115200;
}

void runner_raise_console_irq(runner_t *r) {
    __atomic_or_fetch(&r->board->ext_pending[UART0_IRQn / 32], 1u << (UART0_IRQn % 32), __ATOMIC_SEQ_CST);
    if (r->child > 0) {
        kill(r->child, SIGUSR1);
    }
}

static void discard_output(runner_t *r) {
    sim_ring_t *tx = &r->board->tx;
    __atomic_store_n(&tx->tail, __atomic_load_n(&tx->head, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    r->pending_out.clear();
}

bool runner_open_host(runner_t *r, std::string *error) {
    sim_board_t *b = r->board;
    if (!r->opt.pty) {
        r->host_in = STDIN_FILENO;
        r->host_out = STDOUT_FILENO;
        r->host_is_tty = isatty(STDIN_FILENO) != 0;
        if (r->host_is_tty) {
            tcgetattr(STDIN_FILENO, &saved_termios);
            struct termios raw = saved_termios;
            cfmakeraw(&raw);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
            terminal_raw = 1;
            b->bit_rate = speed_to_bps(cfgetospeed(&saved_termios));
        }
        // Someone sits at the terminal: the port is open.
        b->dtr = 1;
        b->rts = 1;
        return true;
    }
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        *error = std::string("no pseudo-terminal: ") + strerror(errno);
        return false;
    }
    r->pty_path = ptsname(m);
    // The line starts raw at 115200 bit/s; a terminal program sets its own.
    struct termios t;
    tcgetattr(m, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(m, TCSANOW, &t);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    r->host_in = m;
    r->host_out = m;
    b->dtr = 0;
    b->bit_rate = 115200;
    r->link_path = r->opt.pty_link.empty() ? r->opt.state_dir + "/console" : r->opt.pty_link;
    unlink(r->link_path.c_str());
    if (symlink(r->pty_path.c_str(), r->link_path.c_str()) != 0) {
        *error = "cannot make the link " + r->link_path + ": " + strerror(errno);
        return false;
    }
    printf("fernlight: console on %s (link: %s)\n", r->pty_path.c_str(), r->link_path.c_str());
    fflush(stdout);
    return true;
}

void runner_close_host(runner_t *r) {
    runner_restore_terminal();
    if (r->opt.pty) {
        if (!r->link_path.empty()) {
            // Only our own link goes.
            char target[4096];
            ssize_t n = readlink(r->link_path.c_str(), target, sizeof(target) - 1);
            if (n > 0) {
                target[n] = '\0';
                if (r->pty_path == target) {
                    unlink(r->link_path.c_str());
                }
            }
        }
        if (r->host_in >= 0) {
            close(r->host_in);
        }
    }
    r->host_in = r->host_out = -1;
}

// A pseudo-terminal: whether a program has it open, and at what rate.
void runner_host_poll_line(runner_t *r) {
    if (!r->opt.pty || r->host_in < 0) {
        return;
    }
    sim_board_t *b = r->board;
    struct pollfd p = {r->host_in, POLLIN, 0};
    poll(&p, 1, 0);
    bool open = (p.revents & POLLHUP) == 0;
    struct termios t;
    if (tcgetattr(r->host_in, &t) == 0) {
        b->bit_rate = speed_to_bps(cfgetospeed(&t));
    }
    if (open != (b->dtr != 0)) {
        if (!open) {
            discard_output(r);  // the next terminal does not get stale output
        }
        b->dtr = open ? 1 : 0;
        b->rts = b->dtr;
        runner_raise_console_irq(r);
    }
}

void runner_host_read(runner_t *r) {
    sim_ring_t *rx = &r->board->rx;
    uint32_t head = rx->head;
    uint32_t room = SIM_RING_BYTES - (head - __atomic_load_n(&rx->tail, __ATOMIC_ACQUIRE));
    if (room == 0) {
        return;
    }
    uint8_t buf[SIM_RING_BYTES];
    ssize_t n = read(r->host_in, buf, room);
    if (n == 0 || (n < 0 && errno == EIO)) {
        if (!r->opt.pty) {
            r->host_in_ended = true;  // standard input ended
        }
        return;
    }
    if (n < 0) {
        return;
    }
    for (ssize_t i = 0; i < n; i++) {
        if (r->host_is_tty && buf[i] == RUNNER_ESCAPE_KEY) {
            r->quit = true;
            break;
        }
        rx->data[head % SIM_RING_BYTES] = buf[i];
        head++;
    }
    __atomic_store_n(&rx->head, head, __ATOMIC_RELEASE);
    runner_raise_console_irq(r);
}

// Moves the firmware's output to the host.
void runner_host_flush(runner_t *r) {
    sim_board_t *b = r->board;
    sim_ring_t *tx = &b->tx;
    b->tx_notified = 0;
    uint32_t head = __atomic_load_n(&tx->head, __ATOMIC_ACQUIRE);
    uint32_t tail = tx->tail;
    if (head != tail) {
        r->quiet_since_ns = sim_host_ns();
    }
    if (!b->dtr) {
        __atomic_store_n(&tx->tail, head, __ATOMIC_RELEASE);
        r->pending_out.clear();
    } else {
        while (tail != head && r->pending_out.size() < 65536) {
            r->pending_out.push_back(static_cast<char>(tx->data[tail % SIM_RING_BYTES]));
            tail++;
        }
        __atomic_store_n(&tx->tail, tail, __ATOMIC_RELEASE);
    }
    if (b->tx_waiting && SIM_RING_BYTES - (head - tail) > 0) {
        b->tx_waiting = 0;
        runner_raise_console_irq(r);
    }
    while (!r->pending_out.empty() && r->host_out >= 0) {
        ssize_t n = write(r->host_out, r->pending_out.data(), r->pending_out.size());
        if (n > 0) {
            r->pending_out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EIO || errno == EPIPE)) {
            r->pending_out.clear();  // nobody reads any more
        }
        break;  // EAGAIN: the host is busy; poll says when it can take more
    }
}
