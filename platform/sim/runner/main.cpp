// fernlight: the simulated MAX32690 EvKit. The runner keeps the board's
// outside world and starts the firmware in a child process at every power-on
// and reset (see runner.h).
//
//   fernlight [--state DIR] [--pty [--pty-link PATH]] [--control PATH]
//             [--virtual-clock] [--seed N] [--exit-on-reset] [--ram BYTES]
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core.h"
#include "platform/sim/runner/runner.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_irq.h"
#include "platform/sim/sim_ram.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
// The firmware's main stack: larger than the chip's 25600 bytes, since host
// frames (and sanitizer frames above all) are larger than the Cortex-M's.
constexpr size_t kFirmwareStackBytes = 1024 * 1024;
// After the standard input (not a terminal) ends, the simulator ends once
// the board has printed nothing for this long.
constexpr uint64_t kQuietAfterInputNs = 500 * 1000 * 1000;

runner_t runner;

void usage_text(FILE *f) {
    fprintf(f,
            "usage: fernlight [--state DIR] [--pty [--pty-link PATH]] [--control PATH]\n"
            "                 [--virtual-clock] [--seed N] [--exit-on-reset] [--ram BYTES]\n"
            "\n"
            "  --state DIR      the board's state folder (default %s)\n"
            "  --pty            the console on a pseudo-terminal (path printed, and a link\n"
            "                   at DIR/console or --pty-link PATH) instead of this terminal\n"
            "  --control PATH   the control interface: JSON lines on a Unix socket\n"
            "  --virtual-clock  time advances only while the board waits\n"
            "  --seed N         the random source draws from seed N (reproducible runs)\n"
            "  --exit-on-reset  a reset ends the simulator with status 64 + safe-mode reason\n"
            "  --ram BYTES      the RAM left for the outer heap (default: the board's)\n"
            "\n"
            "On the terminal, Ctrl-] leaves the simulator.\n",
            runner_default_state_dir().c_str());
}

int usage(const char *msg) {
    fprintf(stderr, "fernlight: %s\n", msg);
    usage_text(stderr);
    return kExitUsage;
}

bool parse_number(const char *text, uint64_t *out) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-') {
        return false;
    }
    *out = v;
    return true;
}

// ---- The firmware process -----------------------------------------------------------

// Touches the firmware's stack once, so that its pages exist before the
// stack guard is written at its far end.
__attribute__((noinline)) void prefault_stack() {
    volatile char area[kFirmwareStackBytes];
    for (size_t i = 0; i < sizeof(area); i += 4096) {
        area[i] = 0;
    }
}

[[noreturn]] void firmware_process(runner_t *r) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_DFL);
    for (int fd : {r->control_listen, r->signal_fd, r->notify_read}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (auto &c : r->clients) {
        close(c.fd);
    }
    if (r->opt.pty && r->host_in >= 0) {
        close(r->host_in);
    }
    sim_board_attach(r->board);
    if (r->opt.ram_bytes != 0) {
        sim_ram_set_size(r->opt.ram_bytes);
    }
    // The interrupt signal stayed blocked from the fork until its handler
    // is in place; the runner's other signals are its own.
    sim_irq_install_host_signals();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prefault_stack();
    // The stack below this frame is the firmware's (less a margin for the
    // frames the host puts there).
    uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t{15};
    sim_stack_set_region(reinterpret_cast<void *>(top - (kFirmwareStackBytes - 64 * 1024)),
                         reinterpret_cast<void *>(top));
    firmware_main();
    platform_halt();
}

void start_firmware(runner_t *r) {
    sim_board_t *b = r->board;
    b->exit_kind = SIM_EXIT_NONE;
    b->tx_waiting = 0;
    b->tx_notified = 0;
    for (auto &w : b->ext_pending) {
        w = 0;
    }
    // The receive buffer belongs to the chip's RAM: what waited is lost.
    __atomic_store_n(&b->rx.tail, __atomic_load_n(&b->rx.head, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    r->boot_saved_word = b->retained_word;
    r->halted = false;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "fernlight: cannot start the firmware: %s\n", strerror(errno));
        r->quit = true;
        r->exit_status = kExitFailure;
        return;
    }
    if (pid == 0) {
        firmware_process(r);
    }
    r->child = pid;
    // A console the host has open is reported to the new firmware.
    if (b->dtr) {
        runner_raise_console_irq(r);
    }
}

void stop_firmware(runner_t *r) {
    if (r->child > 0) {
        kill(r->child, SIGKILL);
        while (waitpid(r->child, nullptr, 0) < 0 && errno == EINTR) {
        }
        r->child = -1;
    }
}

// A reset of the chip: the firmware starts again, or with --exit-on-reset
// the simulator ends, keeping what the reset keeps for its next start.
void after_reset(runner_t *r, platform_reset_cause_t cause) {
    sim_board_t *b = r->board;
    b->reset_cause = cause;
    b->boot_count = b->boot_count + 1;
    if (r->opt.exit_on_reset) {
        int reason = sim_saved_word_reason(b->retained_word);
        if (reason != 0) {
            fprintf(stderr, "[sim] reset into safe mode, reason %d\n", reason);
        } else {
            fprintf(stderr, "[sim] reset\n");
        }
        runner_save_reset_state(r);
        r->exit_status = SIM_SAFE_MODE_EXIT_BASE + reason;
        r->quit = true;
        return;
    }
    start_firmware(r);
}

// The chip's state at power-on: RAM (and with it the saved word) holds
// nothing, the real-time clock stands at zero, the clock starts now.
void power_on_state(runner_t *r) {
    sim_board_t *b = r->board;
    b->retained_word = 0;
    b->reset_cause = PLATFORM_RESET_POWER_ON;
    b->boot_count = 1;
    memset(&b->rtc, 0, sizeof(b->rtc));
    b->virtual_ns = 0;
    b->clock_base_ns = static_cast<int64_t>(sim_host_ns());
    b->gpio_init_fault = 0;
}

void child_ended(runner_t *r, int status) {
    r->child = -1;
    sim_board_t *b = r->board;
    if (WIFEXITED(status) && WEXITSTATUS(status) == SIM_EXIT_STATUS_RESET && b->exit_kind == SIM_EXIT_RESET) {
        after_reset(r, PLATFORM_RESET_SOFTWARE);
        return;
    }
    if (WIFSIGNALED(status)) {
        // The firmware's own fault handlers did not get to run: the chip
        // takes it as a processor fault, unless the boot was already one.
        if (sim_saved_word_reason(r->boot_saved_word) == 4) {
            fprintf(stderr, "[sim] the firmware faulted again (signal %d); the board stays halted\n",
                    WTERMSIG(status));
            r->halted = true;
            return;
        }
        b->retained_word = SIM_SAVED_WORD_GUARD | (4u << 8);
        after_reset(r, PLATFORM_RESET_SOFTWARE);
        return;
    }
    fprintf(stderr, "[sim] the firmware process ended unexpectedly (status %d)\n",
            WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    r->exit_status = kExitFailure;
    r->quit = true;
}

// ---- Signals of the runner ---------------------------------------------------------

void fatal_signal(int sig) {
    runner_restore_terminal();
    if (runner.child > 0) {
        kill(runner.child, SIGKILL);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void setup_signals(runner_t *r) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&set, sig);
    }
    r->signal_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // The firmware's interrupt signal is blocked here, so that a firmware
    // process starts with it blocked until it can take it.
    sigaddset(&set, SIM_IRQ_SIGNAL);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(sig, &sa, nullptr);
    }
}

void handle_signals(runner_t *r) {
    struct signalfd_siginfo info;
    while (read(r->signal_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (info.ssi_signo != SIGCHLD) {
            r->quit = true;
            continue;
        }
        int status;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == r->child) {
                child_ended(r, status);
            }
        }
    }
}

void cleanup() {
    stop_firmware(&runner);
    runner_close_control(&runner);
    runner_close_host(&runner);
}

int run(runner_t *r) {
    for (;;) {
        if (r->quit) {
            break;
        }
        if (r->board->exit_kind == SIM_EXIT_HALT) {
            r->halted = true;
        }
        runner_host_poll_line(r);
        runner_host_flush(r);
        if (r->quit) {
            break;
        }
        if (r->host_in_ended && r->pending_out.empty() && sim_host_ns() - r->quiet_since_ns > kQuietAfterInputNs) {
            break;
        }
        std::vector<struct pollfd> fds;
        fds.push_back({r->signal_fd, POLLIN, 0});
        fds.push_back({r->notify_read, POLLIN, 0});
        size_t host_slot = fds.size();
        bool rx_room = r->board->rx.head - r->board->rx.tail < SIM_RING_BYTES;
        // A closed pseudo-terminal reports a hang-up for ever: it is
        // sampled on the timer instead.
        bool host_readable = !r->host_in_ended && r->host_in >= 0 && rx_room && r->board->dtr;
        fds.push_back({host_readable ? r->host_in : -1, POLLIN, 0});
        size_t out_slot = fds.size();
        fds.push_back({!r->pending_out.empty() && r->board->dtr ? r->host_out : -1, POLLOUT, 0});
        size_t listen_slot = fds.size();
        fds.push_back({r->control_listen, POLLIN, 0});
        size_t clients_slot = fds.size();
        for (auto &c : r->clients) {
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        int timeout = r->opt.pty || r->host_in_ended ? 20 : -1;
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            handle_signals(r);
        }
        if (fds[1].revents != 0) {
            char buf[256];
            while (read(r->notify_read, buf, sizeof(buf)) > 0) {
            }
        }
        if ((fds[host_slot].revents & (POLLIN | POLLHUP)) != 0) {
            if (!r->opt.pty || (fds[host_slot].revents & POLLIN) != 0) {
                runner_host_read(r);
            }
        }
        (void)out_slot;
        if ((fds[listen_slot].revents & POLLIN) != 0) {
            runner_control_accept(r);
        }
        for (size_t i = r->clients.size(); i-- > 0;) {
            if (clients_slot + i < fds.size() && fds[clients_slot + i].revents != 0) {
                runner_control_io(r, i, fds[clients_slot + i].revents);
            }
        }
    }
    return r->exit_status;
}

}  // namespace

// ---- Power and resets, as the control interface asks for them --------------------

uint64_t runner_board_time_ns(const runner_t *r) {
    const sim_board_t *b = r->board;
    if (b->virtual_clock) {
        return b->virtual_ns;
    }
    return sim_host_ns() - static_cast<uint64_t>(b->clock_base_ns);
}

void runner_press_reset(runner_t *r, runner_reset_t kind) {
    stop_firmware(r);
    platform_reset_cause_t cause = kind == RUNNER_RESET_WATCHDOG   ? PLATFORM_RESET_WATCHDOG
                                   : kind == RUNNER_RESET_BROWNOUT ? PLATFORM_RESET_BROWNOUT
                                                                   : PLATFORM_RESET_PIN;
    after_reset(r, cause);
}

void runner_power_cycle(runner_t *r) {
    stop_firmware(r);
    power_on_state(r);
    start_firmware(r);
}

void runner_processor_fault(runner_t *r) {
    if (r->child > 0 && !r->halted) {
        kill(r->child, SIGSEGV);
    }
}

int main(int argc, char **argv) {
    runner_t *r = &runner;
    r->opt.state_dir = runner_default_state_dir();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)name;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage_text(stdout);
            return 0;
        } else if (a == "--state") {
            const char *v = value("--state");
            if (v == nullptr || v[0] == '\0') {
                return usage("--state needs a folder");
            }
            r->opt.state_dir = v;
        } else if (a == "--pty") {
            r->opt.pty = true;
        } else if (a == "--pty-link") {
            const char *v = value("--pty-link");
            if (v == nullptr || v[0] == '\0') {
                return usage("--pty-link needs a path");
            }
            r->opt.pty_link = v;
        } else if (a == "--control") {
            const char *v = value("--control");
            if (v == nullptr || v[0] == '\0') {
                return usage("--control needs a socket path");
            }
            r->opt.control_path = v;
        } else if (a == "--virtual-clock") {
            r->opt.virtual_clock = true;
        } else if (a == "--seed") {
            const char *v = value("--seed");
            if (v == nullptr || !parse_number(v, &r->opt.seed)) {
                return usage("--seed needs a number");
            }
            r->opt.seeded = true;
        } else if (a == "--exit-on-reset") {
            r->opt.exit_on_reset = true;
        } else if (a == "--ram") {
            uint64_t bytes;
            const char *v = value("--ram");
            if (v == nullptr || !parse_number(v, &bytes) || bytes < 4096 || bytes > 256u * 1024 * 1024) {
                return usage("--ram needs a size from 4096 to 268435456 bytes");
            }
            r->opt.ram_bytes = static_cast<size_t>(bytes);
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (r->opt.pty_link.size() > 0 && !r->opt.pty) {
        return usage("--pty-link goes with --pty");
    }

    void *shared = mmap(nullptr, sizeof(sim_board_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        fprintf(stderr, "fernlight: no memory for the board\n");
        return kExitFailure;
    }
    r->board = static_cast<sim_board_t *>(shared);
    sim_board_init(r->board);
    r->board->attached = 1;
    r->board->virtual_clock = r->opt.virtual_clock ? 1 : 0;
    r->board->rng_seeded = r->opt.seeded ? 1 : 0;
    r->board->rng_seed = r->opt.seed;
    power_on_state(r);

    std::string error;
    if (!runner_open_state(r, &error)) {
        fprintf(stderr, "fernlight: %s\n", error.c_str());
        return kExitFailure;
    }
    r->board->drive_fd = r->drive_fd;
    r->board->flash_fd = r->flash_fd;
    // A start after a reset that ended the last run continues that reset.
    runner_load_reset_state(r);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "fernlight: %s\n", strerror(errno));
        return kExitFailure;
    }
    r->notify_read = pipe_fds[0];
    r->notify_write = pipe_fds[1];
    r->board->notify_fd = r->notify_write;

    setup_signals(r);
    atexit(runner_restore_terminal);
    if (!runner_open_control(r, &error) || !runner_open_host(r, &error)) {
        fprintf(stderr, "fernlight: %s\n", error.c_str());
        cleanup();
        return kExitFailure;
    }
    r->quiet_since_ns = sim_host_ns();
    start_firmware(r);
    int status = run(r);
    // What the chip keeps across a reset survives only a reset.
    if (!(r->opt.exit_on_reset && status >= SIM_SAFE_MODE_EXIT_BASE)) {
        runner_forget_reset_state(r);
    }
    cleanup();
    return status;
}
