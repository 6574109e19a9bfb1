// The emulated test board's clocks for the time and rtc modules: its
// millisecond tick, a delay on it that a pending exception ends, and a
// calendar clock that starts at 2000-01-01 00:00:00 as the board's does.
#include "ports/mps2/board.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/timeutils.h"

namespace {

// Seconds added to the tick's whole seconds, in 32-bit arithmetic.
uint32_t rtc_offset;

uint32_t tick_seconds() { return static_cast<uint32_t>(mps2_timer_ms() / 1000); }

}  // namespace

void ox_hal_delay_ms(uint32_t delay_ms) {
    uint64_t end = mps2_timer_ms() + delay_ms;
    while (mps2_timer_ms() < end && !ox_hal_is_interrupted()) {
    }
}

// The tick counts milliseconds only.
uint64_t common_hal_time_monotonic_ns() { return mps2_timer_ms() * 1000000; }

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    timeutils_seconds_since_1970_to_struct_time(tick_seconds() + rtc_offset + TIMEUTILS_SECONDS_1970_TO_2000, tm);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    rtc_offset = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min,
                                              tm->tm_sec) -
                 tick_seconds() - TIMEUTILS_SECONDS_1970_TO_2000;
}

int common_hal_rtc_get_calibration() { return 0; }

void common_hal_rtc_set_calibration(int calibration) {
    (void)calibration;
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q"), static_cast<qstr>(OX_QSTR_calibration));
}
