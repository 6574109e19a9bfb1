// The chip driver interface, real-time clock: seconds and a 4096 Hz
// sub-second count since the clock started at power-on.
#pragma once

#include <cstdint>

// Reads the clock. 0 on success; non-zero while the clock is busy (the
// caller reads again).
[[nodiscard]] int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec);
