// The simulated real-time clock: the host's monotonic clock, counted from
// the first reading (the simulated power-on) in seconds and 1/4096 s.
#include <ctime>

#include "platform/rtc.h"

static uint64_t host_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    static uint64_t power_on_ns;
    if (power_on_ns == 0) {
        power_on_ns = host_ns();
    }
    uint64_t ns = host_ns() - power_on_ns;
    *sec = static_cast<uint32_t>(ns / 1000000000u);
    *subsec = static_cast<uint32_t>((ns % 1000000000u) * 4096 / 1000000000u);
    return 0;
}
