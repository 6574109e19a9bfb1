// The tick service: the monotonic time base (1024 raw ticks a second, 32
// sub-ticks a tick) and the requests for the optional periodic tick. The
// millisecond readings (supervisor_ticks_ms64/ms32) and the delay
// (ox_hal_delay_ms) are part of the port interface, py/oxhal.h.
#pragma once

#include <cstdint>

// Sub-ticks (1/32768 s) since the clock started: raw ticks * 32 + the
// position within the current tick.
[[nodiscard]] uint64_t supervisor_get_raw_subticks();

// Counted requests for the port's periodic tick; the time base runs either
// way.
void supervisor_enable_tick();
void supervisor_disable_tick();
