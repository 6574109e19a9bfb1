// The board runner: the simulated board's outside world. It keeps the
// board's state folder, runs the firmware in a child process (a reset ends
// that process and starts a new one: RAM lost, the shared board record,
// flash and the attached terminal kept), carries the console between the
// firmware and a terminal or pseudo-terminal, and answers the control
// interface (docs/board.md).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_board.h"

struct runner_options_t {
    std::string state_dir;
    bool pty = false;
    std::string pty_link;  // empty: STATE/console
    std::string control_path;
    bool virtual_clock = false;
    bool seeded = false;
    uint64_t seed = 0;
    bool exit_on_reset = false;
    size_t ram_bytes = 0;
};

struct control_client_t {
    int fd;
    std::string in;
    std::string out;
};

struct runner_t {
    runner_options_t opt;
    sim_board_t *board = nullptr;

    // The state folder.
    int drive_fd = -1;
    int flash_fd = -1;

    // The firmware process.
    pid_t child = -1;
    bool halted = false;
    uint32_t boot_saved_word = 0;  // the saved word the current boot started with
    bool quit = false;
    int exit_status = 0;

    // The host side of the console.
    int host_in = -1;   // bytes typed (terminal or pty master)
    int host_out = -1;  // where output goes
    bool host_is_tty = false;
    bool host_in_ended = false;
    uint64_t quiet_since_ns = 0;
    std::string pty_path;
    std::string link_path;
    std::string pending_out;

    // Child to runner wake-ups, and the runner's own signals.
    int notify_read = -1;
    int notify_write = -1;
    int signal_fd = -1;

    // The control interface.
    int control_listen = -1;
    std::vector<control_client_t> clients;
};

// state.cpp
bool runner_open_state(runner_t *r, std::string *error);
void runner_save_reset_state(runner_t *r);
void runner_forget_reset_state(runner_t *r);
bool runner_load_reset_state(runner_t *r);
std::string runner_uid_hex(const runner_t *r);
bool runner_set_uid(runner_t *r, const std::string &hex, std::string *error);
std::string runner_default_state_dir();

// host.cpp: the console's host side.
bool runner_open_host(runner_t *r, std::string *error);
void runner_close_host(runner_t *r);
void runner_host_poll_line(runner_t *r);
void runner_host_read(runner_t *r);
void runner_host_flush(runner_t *r);
void runner_raise_console_irq(runner_t *r);
void runner_restore_terminal();

// control.cpp
bool runner_open_control(runner_t *r, std::string *error);
void runner_close_control(runner_t *r);
void runner_control_accept(runner_t *r);
void runner_control_io(runner_t *r, size_t index, short revents);

// main.cpp: the board's power and resets.
enum runner_reset_t { RUNNER_RESET_PIN, RUNNER_RESET_WATCHDOG, RUNNER_RESET_BROWNOUT };
void runner_press_reset(runner_t *r, runner_reset_t kind);
void runner_power_cycle(runner_t *r);
void runner_processor_fault(runner_t *r);
uint64_t runner_board_time_ns(const runner_t *r);
