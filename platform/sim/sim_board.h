// The simulated MAX32690's state that outlives the firmware's RAM: what a
// reset keeps (retained word, real-time clock, flash faults armed from
// outside, the LED log) and the wires to the outside world (console
// buffers, interrupt lines raised from outside, the clock mode).
//
// The board runner (platform/sim/runner/) places this record in memory
// shared with the firmware process it starts, so that it survives each
// simulated reset (a new process: RAM lost). A program without a runner
// (the unit tests) gets a record of its own, made on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#define SIM_BOARD_MAGIC (0x46524e4cu)

// A byte ring with one writer and one reader: head and tail count bytes
// for ever (they wrap at 2^32), the writer moves head and the reader tail.
#define SIM_RING_BYTES (1024u)
struct sim_ring_t {
    volatile uint32_t head;
    volatile uint32_t tail;
    uint8_t data[SIM_RING_BYTES];
};
static_assert((SIM_RING_BYTES & (SIM_RING_BYTES - 1)) == 0);

// One change of an LED: on or off, at a time since power-on.
struct sim_led_event_t {
    uint64_t t_ns;       // board clock since power-on
    uint64_t host_ns;    // host CLOCK_MONOTONIC
    uint32_t boot;       // boot count at the change
    uint8_t led;         // 0: LED0 (P0_14), 1: LED1 (P2_12)
    uint8_t on;
    uint8_t pad[2];
};
#define SIM_LED_LOG_LEN (8192u)

// The real-time clock peripheral. Its counter is a count of 1/4096 s:
// count_at_ref at board time ref_ns, advancing while running.
struct sim_rtc_t {
    uint8_t running;
    uint8_t alarm_armed;
    uint8_t pad[2];
    uint32_t int_enable;   // MXC_F_RTC_CTRL_*_IE
    uint32_t flags;        // MXC_F_RTC_CTRL_* flags set
    uint32_t alarm_reload;
    uint64_t count_at_ref;  // 44 bits used: seconds (32) and sub-seconds (12)
    uint64_t ref_ns;
    uint64_t alarm_next_ns;  // board time of the next alarm roll-over
    uint64_t alarm_period_ns;
};

// Flash faults armed from outside: the next count erases (or programs) of
// the page (or of any page when page is -1) fail.
struct sim_flash_fault_t {
    volatile int32_t count;
    volatile int32_t page;
};

// Why the firmware process ended, as the runner reads it.
enum sim_exit_kind_t {
    SIM_EXIT_NONE = 0,
    SIM_EXIT_RESET = 1,  // platform_system_reset
    SIM_EXIT_HALT = 2,   // platform_halt (the process stays, stopped)
};

struct sim_board_t {
    uint32_t magic;
    uint8_t attached;       // a runner owns this record and the console
    uint8_t virtual_clock;  // 1: time advances only while the board waits
    uint8_t rng_seeded;
    uint8_t gpio_init_fault;  // the next MXC_GPIO_Init fails
    uint64_t rng_seed;
    uint8_t uid[12];
    uint32_t ram_bytes;  // 0: the board's RAM

    // Kept across a reset, lost at power-off.
    uint32_t retained_word;
    uint32_t reset_cause;  // platform_reset_cause_t of this boot
    uint32_t boot_count;   // boots since power-on (1 for the first)
    volatile uint32_t exit_kind;  // sim_exit_kind_t, written by the firmware
    int64_t clock_base_ns;  // host CLOCK_MONOTONIC at power-on (real clock)
    volatile uint64_t virtual_ns;  // board time (virtual clock)
    sim_rtc_t rtc;

    // Interrupt lines raised from outside (bit n: line n).
    volatile uint32_t ext_pending[4];

    // The console channel.
    volatile uint8_t dtr;
    volatile uint8_t rts;
    volatile uint8_t tx_waiting;   // the firmware waits for transmit room
    volatile uint8_t tx_notified;  // the runner was told of new output
    volatile uint32_t bit_rate;
    sim_ring_t rx;  // host to board
    sim_ring_t tx;  // board to host
    int notify_fd;  // written (one byte) when output or an LED change waits

    // Flash.
    int flash_fd;  // the file of the first 2944 KiB, -1: memory
    int drive_fd;  // the file of the drive region (last 128 KiB), -1: memory
    sim_flash_fault_t erase_fault;
    sim_flash_fault_t program_fault;
    volatile uint32_t flash_erases;
    volatile uint32_t flash_programs;
    volatile uint32_t flash_unerased_programs;  // programs that needed an erase

    // LED changes, a ring of the latest SIM_LED_LOG_LEN.
    volatile uint32_t led_log_count;
    sim_led_event_t led_log[SIM_LED_LOG_LEN];
};

// The record: the runner's shared one once sim_board_attach has run, else
// this process's own (a standalone simulated chip with a real clock whose
// console is standard output).
sim_board_t *sim_board();
// Used by the runner in the firmware process, before the firmware starts.
void sim_board_attach(sim_board_t *board);
// Fills a record with a fresh board's values (power-on state).
void sim_board_init(sim_board_t *board);
// Lets the runner know that output or LED changes wait.
void sim_board_notify(sim_board_t *board);
