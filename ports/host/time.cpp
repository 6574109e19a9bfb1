// The host port's clocks: monotonic nanoseconds from the host's monotonic
// clock, and an RTC over the host's real time in UTC, which a program may
// set for itself (an offset, as on the board).
#include <ctime>

#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/timeutils.h"

namespace {

int64_t clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Added to the host's seconds, in 32-bit arithmetic as the board adds its
// offset to the tick count.
uint32_t rtc_offset;

uint32_t host_seconds() { return static_cast<uint32_t>(clock_ns(CLOCK_REALTIME) / 1000000000); }

}  // namespace

// Counted from the first reading, which the milliseconds of
// supervisor_ticks_ms64 share.
uint64_t common_hal_time_monotonic_ns() {
    static int64_t start;
    int64_t now = clock_ns(CLOCK_MONOTONIC);
    if (start == 0) {
        start = now;
    }
    return static_cast<uint64_t>(now - start);
}

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    timeutils_seconds_since_1970_to_struct_time(host_seconds() + rtc_offset, tm);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    rtc_offset = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min,
                                              tm->tm_sec) -
                 host_seconds();
}

// The host's clock has no calibration either.
int common_hal_rtc_get_calibration() { return 0; }

void common_hal_rtc_set_calibration(int calibration) {
    (void)calibration;
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q"), static_cast<qstr>(OX_QSTR_calibration));
}
