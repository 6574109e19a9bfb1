// The port layer that the supervisor calls: start-up, reset, the word that
// survives a reset, the tick clock and the wake-up, the stack and heap
// bounds and the port's own serial channel. Each board port implements it
// (ports/analog/supervisor/ for the MAX32690), reaching the hardware only
// through the chip driver interface (platform/). The outer heap is in
// supervisor/port_heap.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxhal.h"

// ---- Start-up and reset -----------------------------------------------------

// Brings the chip up once after every reset (clocks, tick timer, GPIO ports,
// real-time clock, random source); a safe-mode reason when a part cannot
// start, else SAFE_MODE_NONE.
[[nodiscard]] safe_mode_t port_init();
// Resets the processor. RAM is lost except the saved word.
[[noreturn]] void reset_cpu();
// Stops the board for good (interrupts masked) until a reset or power cycle.
[[noreturn]] void port_halt();
// The reset into the bootloader (on this board the same system reset).
[[noreturn]] void reset_to_bootloader();
// Put the port, the board and the board's buses back to their state between
// programs (nothing on this board: pins and buses are not reset here).
void reset_port();
void reset_board();
void board_init();
void reset_board_buses();
// Whether the board's boot button is held (this board has none).
[[nodiscard]] bool port_boot_button_pressed();

// Why the processor last started (mcu_reset_reason_t numbers).
enum mcu_reset_reason_t {
    MCU_RESET_REASON_POWER_ON = 0,
    MCU_RESET_REASON_BROWNOUT = 1,
    MCU_RESET_REASON_SOFTWARE = 2,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM = 3,
    MCU_RESET_REASON_RESET_PIN = 4,
    MCU_RESET_REASON_WATCHDOG = 5,
    MCU_RESET_REASON_UNKNOWN = 6,
    MCU_RESET_REASON_RESCUE_DEBUG = 7,
};
// What the reset block recorded for this start (the safe-mode window reads
// it; microcontroller.cpu.reset_reason reports UNKNOWN on this chip).
[[nodiscard]] mcu_reset_reason_t port_get_reset_reason();

// One 32-bit word that start-up does not clear and a reset keeps.
void port_set_saved_word(uint32_t value);
[[nodiscard]] uint32_t port_get_saved_word();

// ---- Memory bounds ------------------------------------------------------------

// The main stack: one past its highest address, and its lowest (the limit);
// null when unknown.
[[nodiscard]] void *port_stack_get_top();
[[nodiscard]] void *port_stack_get_limit();
// The RAM that the outer heap spans.
[[nodiscard]] void *port_heap_get_bottom();
[[nodiscard]] void *port_heap_get_top();

// ---- Ticks and waiting ------------------------------------------------------------

// Raw ticks per second, and the real-time clock's sub-seconds per tick.
#define TICKS_PER_SEC (1024)
#define SUBSEC_PER_TICK (4)

// Raw ticks (1/1024 s) since the clock started at boot; when subticks is
// not null it gets the position 0 to 31 within the current tick (1/32768 s
// each).
[[nodiscard]] uint64_t port_get_raw_ticks(uint8_t *subticks);
// The optional periodic tick: the time base never stops either way.
void port_enable_tick();
void port_disable_tick();
// Arranges a wake-up interrupt at most ticks raw ticks from now.
void port_interrupt_after_ticks(uint32_t ticks);
// Waits for an interrupt unless background work or an alarm is pending.
void port_idle_until_interrupt();
// Wakes the main task (nothing on this board) and the port's own work in
// every run of the background queue (nothing on this board).
void port_wake_main_task();
void port_background_task();

// ---- The port's own serial channel ------------------------------------------------

// The console channel of the port (the stand-in for the USB serial port
// until USB carries the console): the host has it open (DTR), bytes
// waiting, one byte (0xFF when none), a write that returns length (output
// is dropped while the host does not have the port open).
[[nodiscard]] bool port_serial_connected();
// Whether the channel can ever receive a byte.
[[nodiscard]] bool port_serial_can_receive();
[[nodiscard]] uint32_t port_serial_bytes_available();
[[nodiscard]] char port_serial_read();
size_t port_serial_write_substring(const char *text, size_t length);
// Arms the character whose arrival interrupts running code (-1: none).
void port_serial_set_interrupt_char(int c);
