// Safe mode: the current reason, the reason kept across a reset in the
// saved word, the window after power-up in which a reset enters safe mode,
// and the explanation printed at the prompt. reset_into_safe_mode and the
// reasons are in py/oxhal.h, since the core raises some of them.
#pragma once

#include <cstdint>

#include "py/oxhal.h"

// A reason kept across a reset: SAFE_MODE_DATA_GUARD | reason << 8 in the
// saved word. Any other content means that no reason is kept.
#define SAFE_MODE_DATA_GUARD (0xAD0000AFu)
#define SAFE_MODE_DATA_GUARD_MASK (0xFF0000FFu)

// The reset window when no setting gives one.
#define DEFAULT_SAFE_MODE_DELAY_MSECS (1000u)

[[nodiscard]] safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);

// The reason the saved word keeps for this boot, left in place (NONE when
// it keeps none).
[[nodiscard]] safe_mode_t safe_mode_saved_reason();

// At boot, when no reason is set yet: the reason kept in the saved word
// (consumed), or the reset window's answer.
[[nodiscard]] safe_mode_t wait_for_safe_mode_reset();

// Stores the reason in the saved word, for the next boot to pick up.
void safe_mode_on_next_reset(safe_mode_t reason);

// Prints why the board is in safe mode (nothing for SAFE_MODE_NONE).
void print_safe_mode_message(safe_mode_t reason);

// Whether a reason is one of the crashes (the reasons explained as "crashed
// hard"): a second fault while in one of them halts instead of resetting.
[[nodiscard]] bool safe_mode_is_crash(safe_mode_t reason);

// The length of the reset window from the FERNDRIVE_SAFE_MODE_DELAY
// setting in seconds: 0 or more and below 2^32 s gives that many
// milliseconds; anything else (negative, too large, not a number) gives
// the default.
[[nodiscard]] uint32_t safe_mode_window_ms(float seconds);
