// The simulated board's clock: nanoseconds since power-on, from the host's
// monotonic clock (real time) or from a counter that only the board's
// waits advance (virtual time). Nothing in the firmware knows which.
#pragma once

#include <cstdint>

// Board time now.
[[nodiscard]] uint64_t sim_clock_now_ns();
// The board waits until board time t (virtual time: jumps there at once;
// real time: nothing, the caller sleeps).
void sim_clock_advance_to(uint64_t t_ns);
// The host's monotonic clock.
[[nodiscard]] uint64_t sim_host_ns();
