// The MAX32690's monotonic nanoseconds: the port's raw ticks from the
// real-time clock (1/1024 s) and their sub-ticks (1/32768 s).
#include "py/oxhal.h"
#include "supervisor/port.h"

// A tick is 976562.5 ns and a sub-tick 1/32 of it (30518 ns, rounded); the
// sub-ticks are the port's, so the clock's own 4096 Hz count never enters
// here unscaled.
uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return 976562 * ticks + ticks / 2 + 30518u * subticks;
}
