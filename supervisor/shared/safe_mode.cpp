// Safe mode: the current reason, the saved word, the reset window with its
// blinking LED, the restart into safe mode and its explanation.
#include "supervisor/shared/safe_mode.h"

#include <cmath>

#include "py/oxprint.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

// Carries a safe mode reason across a reset in the port's saved word and acts on it at the next
// boot. safe_mode_on_next_reset writes the word; wait_for_safe_mode_reset consumes a reason found
// there, or else opens a window in which a reset or the boot button selects user safe mode. The
// reason in memory decides whether reset_into_safe_mode may restart the board or has to halt it,
// and print_safe_mode_message turns a reason into text for the console.
static safe_mode_t current_safe_mode;

safe_mode_t get_safe_mode() { return current_safe_mode; }

void set_safe_mode(safe_mode_t reason) { current_safe_mode = reason; }

void safe_mode_on_next_reset(safe_mode_t reason) {
    // The reason takes bits 8 to 15 beside the guard: reason 3 adds 0x300, which
    // safe_mode_saved_reason shifts back to 3.
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (static_cast<uint32_t>(reason) << 8));
}

uint32_t safe_mode_window_ms(float seconds) {
    // NaN fails both comparisons; 2^32 s would not fit the count of
    // milliseconds either, so the limit is what fits.
    if (!(seconds >= 0.0f) || !(seconds * 1000.0f < 4294967296.0f)) {
        return DEFAULT_SAFE_MODE_DELAY_MSECS;
    }
    // The value is in range by now, so the conversion is defined. It drops the fraction: 0.0625 s
    // gives 62 ms.
    return static_cast<uint32_t>(seconds * 1000.0f);
}

// Waits until the next change of the LED pattern (or the window's end).
// Work queued meanwhile (a terminal opening queues a title update) runs
// first: the port does not idle while callbacks are pending, so a window
// that left them queued would spin, and on the virtual clock never end.
static void idle_for_ms(uint64_t ms) {
    if (ms == 0) {
        return;
    }
    background_callback_run_all();
    // Ticks are 1/1024 s, rounded up so that the wait does not end short of the LED change: 125 ms
    // gives 128 ticks, 1 ms gives 2.
    uint64_t ticks = (ms * 1024 + 999) / 1000;
    port_interrupt_after_ticks(ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks));
    port_idle_until_interrupt();
}

safe_mode_t safe_mode_saved_reason() {
    uint32_t reset_state = port_get_saved_word();
    // Without the guard the word counts as holding no reason, whatever stands in bits 8 to 15.
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD) {
        return static_cast<safe_mode_t>((reset_state >> 8) & 0xff);
    }
    return SAFE_MODE_NONE;
}

safe_mode_t wait_for_safe_mode_reset() {
    // The whole word is kept, because the window overwrites it and has to put it back at its end.
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t reason = safe_mode_saved_reason();
    if (reason != SAFE_MODE_NONE) {
        port_set_saved_word(SAFE_MODE_DATA_GUARD);  // the reason is consumed
        current_safe_mode = reason;
        return reason;
    }
    current_safe_mode = SAFE_MODE_NONE;
    mcu_reset_reason_t reset_reason = port_get_reset_reason();
    // These resets skip the window, so they neither delay the boot nor leave the user reason in
    // the saved word.
    if (reset_reason == MCU_RESET_REASON_BROWNOUT || reset_reason == MCU_RESET_REASON_WATCHDOG ||
        reset_reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }
    // A reset during the window starts the board in user safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    float delay_s;
    // A setting that is missing or unreadable gives the default window; safe_mode_window_ms does
    // the same for a value out of range.
    uint32_t window_ms =
        settings_get_float("FERNDRIVE_SAFE_MODE_DELAY", &delay_s) == SETTINGS_OK ? safe_mode_window_ms(delay_s)
                                                                                 : DEFAULT_SAFE_MODE_DELAY_MSECS;
    uint64_t start = supervisor_ticks_ms64();
    bool boot_in_safe_mode = false;
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= window_ms) {
            break;
        }
        // Yellow during the first 125 ms of every 250 ms.
        bool lit = boot_in_safe_mode || elapsed % 250 < 125;
        new_status_color(lit ? SAFE_MODE : BLACK);
        if (port_boot_button_pressed()) {
            boot_in_safe_mode = true;
            // The press starts a new window of one second with the LED steadily lit. While the
            // button stays down each pass starts it again, so it ends about a second after the
            // last press seen.
            window_ms = 1000;
            start = supervisor_ticks_ms64();
            continue;
        }
        // The pattern changes at multiples of 125 ms: at 130 ms the wait is 120, up to 250.
        // Neither subtraction can wrap, since elapsed is below window_ms here.
        uint64_t next_change = boot_in_safe_mode ? window_ms - elapsed : 125 - elapsed % 125;
        if (next_change > window_ms - elapsed) {
            // Near the end the window is the nearer limit: at 625 ms of a 700 ms window the wait
            // is 75, not 125.
            next_change = window_ms - elapsed;
        }
        idle_for_ms(next_change);
    }
    new_status_color(BLACK);
    status_led_deinit();
    if (boot_in_safe_mode) {
        return SAFE_MODE_USER;
    }
    // The window passed without a reset, so the user reason is taken back; left in place, a later
    // reset would start in user safe mode.
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

// Picks the reasons after which reset_into_safe_mode halts at a further fault. Others, such as the
// watchdog or a user's reset, still allow another restart.
bool safe_mode_is_crash(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
        case SAFE_MODE_HARD_FAULT:
        case SAFE_MODE_INTERRUPT_ERROR:
        case SAFE_MODE_MANUAL:
        case SAFE_MODE_NLR_JUMP_FAIL:
        case SAFE_MODE_NO_HEAP:
        case SAFE_MODE_SDK_FATAL_ERROR:
            return true;
        default:
            return false;
    }
}

void reset_into_safe_mode(safe_mode_t reason) {
    // A second fault while the first one's explanation is up stops the
    // board, so that endless resets do not hide it.
    if (safe_mode_is_crash(current_safe_mode) && reason != SAFE_MODE_NONE && reason != SAFE_MODE_BROWNOUT) {
        port_halt();
    }
    // Written before the reset, because the next boot learns the reason from this word.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

// ---- The explanation ------------------------------------------------------------

static void print_line(ox_rom_error_text_t msg) { serial_write_compressed(msg); }

// Why a crash happened, by reason - 2 (reasons 2 to 12).
static const ox_rom_error_text_t crash_explanations[] = {
    OX_COMPRESSED_ROM_TEXT("Writing to the internal flash failed.\n"),
    OX_COMPRESSED_ROM_TEXT("Memory was allocated while no Python program was running.\n"),
    OX_COMPRESSED_ROM_TEXT("The processor hit a fault (a crash of the firmware).\n"),
    OX_COMPRESSED_ROM_TEXT("Interrupts were enabled more often than they were disabled.\n"),
    OX_COMPRESSED_ROM_TEXT("The board was put into safe mode by hand.\n"),
    OX_COMPRESSED_ROM_TEXT("An exception was raised where nothing could handle it.\n"),
    OX_COMPRESSED_ROM_TEXT("The drive could not be set up.\n"),
    OX_COMPRESSED_ROM_TEXT("There was not enough memory to start Python.\n"),
    OX_COMPRESSED_ROM_TEXT("The board was asked to restart in safe mode.\n"),
    OX_COMPRESSED_ROM_TEXT("safemode.py raised an exception.\n"),
    OX_COMPRESSED_ROM_TEXT("The chip's support library reported a fatal error.\n"),
};
// Index 0 is reason 2, so the table has one entry fewer than the last reason's number: 11 for
// reason 12. This checks the count only; the entries must also stay in the order of the reasons.
static_assert(OX_ARRAY_SIZE(crash_explanations) == SAFE_MODE_SDK_FATAL_ERROR - 1);

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    print_line(OX_COMPRESSED_ROM_TEXT("\nYou are in safe mode because:\n"));
    // Stays null for a reason that has no sentence in the switch, which selects the crash text
    // below.
    ox_rom_error_text_t line = nullptr;
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            line = OX_COMPRESSED_ROM_TEXT("The power dipped. Make sure your power supply provides enough power.\n");
            break;
        case SAFE_MODE_NO_FERNDRIVE:
            line = OX_COMPRESSED_ROM_TEXT("The FERNDRIVE drive could not be mounted or created.\n");
            break;
        case SAFE_MODE_PROGRAMMATIC:
            line = OX_COMPRESSED_ROM_TEXT("The program asked for safe mode at the next reset.\n");
            break;
        case SAFE_MODE_SAFEMODE_PY_ERROR:
            line = OX_COMPRESSED_ROM_TEXT("safemode.py raised an exception.\n");
            break;
        case SAFE_MODE_STACK_OVERFLOW:
            line = OX_COMPRESSED_ROM_TEXT("The stack overflowed. Make the program's nesting shallower.\n");
            break;
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            line = OX_COMPRESSED_ROM_TEXT("The USB boot device must be the first interface.\n");
            break;
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            line = OX_COMPRESSED_ROM_TEXT("The USB devices asked for more endpoints than the chip has.\n");
            break;
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            line = OX_COMPRESSED_ROM_TEXT("The USB devices asked for too many interface names.\n");
            break;
        case SAFE_MODE_USER:
            line = OX_COMPRESSED_ROM_TEXT("You pressed the reset button during boot.\n");
            break;
        case SAFE_MODE_WATCHDOG:
            line = OX_COMPRESSED_ROM_TEXT("The watchdog timer expired.\n");
            break;
        default:
            break;
    }
    if (line != nullptr) {
        print_line(line);
    } else {
        print_line(OX_COMPRESSED_ROM_TEXT("Fernlight core code crashed hard. Whoops!\n"));
        // A reason of 1 wraps to a huge unsigned index, so the one comparison with the table's
        // size rejects numbers below the table as well as above it.
        unsigned index = static_cast<unsigned>(reason) - 2;
        print_line(index < OX_ARRAY_SIZE(crash_explanations)
                       ? crash_explanations[index]
                       : OX_COMPRESSED_ROM_TEXT("An unexpected fault stopped the firmware.\n"));
        print_line(OX_COMPRESSED_ROM_TEXT(
            "Please file an issue with your program at fernlight.brackwell.example/issues.\n"));
    }
    print_line(OX_COMPRESSED_ROM_TEXT("\nPress reset to exit safe mode.\n"));
}
