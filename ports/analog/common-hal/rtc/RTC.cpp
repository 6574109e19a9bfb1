// The MAX32690's clock as a calendar: there is no battery-backed calendar,
// so the date is the port's tick count in whole seconds plus an offset that
// setting the clock changes. It starts at 2000-01-01 00:00:00 at every
// reset; the offset is a plain static, kept across soft reloads.
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/timeutils.h"
#include "supervisor/port.h"

namespace {

// Seconds added to the tick count's seconds. All of this is unsigned 32-bit
// arithmetic, so any date the seconds can hold (up to 2106) is kept, where
// a signed offset would overflow past 2068.
uint32_t rtc_offset;

uint32_t tick_seconds() { return static_cast<uint32_t>(port_get_raw_ticks(nullptr) >> 10); }

}  // namespace

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    uint32_t seconds = tick_seconds() + rtc_offset + TIMEUTILS_SECONDS_1970_TO_2000;
    timeutils_seconds_since_1970_to_struct_time(seconds, tm);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    uint32_t seconds =
        timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
    rtc_offset = seconds - tick_seconds() - TIMEUTILS_SECONDS_1970_TO_2000;
}

// The chip's clock has no calibration.
int common_hal_rtc_get_calibration() { return 0; }

void common_hal_rtc_set_calibration(int calibration) {
    (void)calibration;
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q"), static_cast<qstr>(OX_QSTR_calibration));
}
