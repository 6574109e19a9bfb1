// Safe mode: the reason kept for the next boot, and the restart into safe
// mode (reset_into_safe_mode and the reasons are in py/oxhal.h, since the
// core raises some of them).
#pragma once

#include <cstdint>

#include "py/oxhal.h"

// A reason kept across a reset: SAFE_MODE_DATA_GUARD | reason << 8 in the
// saved word. Any other content means that no reason is kept.
#define SAFE_MODE_DATA_GUARD (0xAD0000AFu)
#define SAFE_MODE_DATA_GUARD_MASK (0xFF0000FFu)

// Stores the reason in the saved word, for the next boot to pick up.
void safe_mode_on_next_reset(safe_mode_t reason);
