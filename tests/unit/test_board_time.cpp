// The board's time: the RTC as a calendar over the port's tick count,
// monotonic nanoseconds from the ticks and their sub-ticks, and the time
// source that every VM start resets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/timeutils.h"
#include "supervisor/port.h"
#include "tests/unit/support/run_source.h"
#include "tests/unit/support/vm.h"

namespace {

uint32_t clock_seconds() {
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint32_t tick_seconds() { return static_cast<uint32_t>(port_get_raw_ticks(nullptr) >> 10); }

void set_clock(uint16_t year, uint8_t mon, uint8_t mday, uint8_t hour, uint8_t min, uint8_t sec) {
    timeutils_struct_time_t tm = {year, mon, mday, hour, min, sec, 0, 0};
    common_hal_rtc_set_time(&tm);
}

}  // namespace

// Until a program sets it, the clock is 2000-01-01 plus the time since the
// tick count started; setting it changes only the offset.
TEST(BoardRtc, StartsIn2000AndFollowsTheTicks) {
    uint32_t before = tick_seconds();
    uint32_t secs = clock_seconds();
    EXPECT_GE(secs, TIMEUTILS_SECONDS_1970_TO_2000 + before);
    EXPECT_LE(secs, TIMEUTILS_SECONDS_1970_TO_2000 + tick_seconds());

    set_clock(2024, 3, 1, 12, 0, 0);
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    EXPECT_EQ(tm.tm_year, 2024);
    EXPECT_EQ(tm.tm_mon, 3);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_LE(tm.tm_sec, 1);
    EXPECT_EQ(tm.tm_wday, 4);
    EXPECT_EQ(tm.tm_yday, 61);
    // The offset is the difference to the tick count, whatever it is.
    uint32_t t0 = tick_seconds();
    uint32_t c0 = clock_seconds();
    usleep(1100 * 1000);
    EXPECT_EQ(clock_seconds() - c0, tick_seconds() - t0);
}

// Dates after 2068 need more than a signed 32-bit offset from 2000; the
// clock keeps them, up to the last second of its 32-bit count.
TEST(BoardRtc, KeepsDatesUpTo2106) {
    set_clock(2100, 2, 28, 23, 0, 0);
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    EXPECT_EQ(tm.tm_year, 2100);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 28);
    set_clock(2106, 2, 6, 6, 0, 0);
    common_hal_rtc_get_time(&tm);
    EXPECT_EQ(tm.tm_year, 2106);
    EXPECT_EQ(tm.tm_hour, 6);
    set_clock(1970, 1, 1, 0, 0, 0);
    EXPECT_LE(clock_seconds(), 1u);
}

TEST(BoardRtc, HasNoCalibration) {
    EXPECT_EQ(common_hal_rtc_get_calibration(), 0);
}

// Nanoseconds come from the ticks and the sub-ticks (1/32 tick): they run
// with the milliseconds (which round down to whole ticks, so nanoseconds
// may lead by up to two) and never go back.
TEST(BoardTime, MonotonicNanosecondsFromTicksAndSubticks) {
    uint64_t last = 0;
    for (int i = 0; i < 20000; i++) {
        uint64_t ms_before = supervisor_ticks_ms64();
        uint64_t ns = common_hal_time_monotonic_ns();
        uint64_t ms_after = supervisor_ticks_ms64();
        ASSERT_GE(ns, last);
        ASSERT_GE(ns + 1000000, ms_before * 1000000);
        ASSERT_LT(ns, (ms_after + 2) * 1000000);
        last = ns;
    }
}

// A time source set by one program goes with its heap: the next VM reads
// the board's clock again.
TEST(BoardTimeSource, EveryVmStartsWithTheClock) {
    oxtest::vm_start();
    ox_obj_t g = ox_obj_new_dict(0);
    EXPECT_EQ(oxtest::exec_source(g,
                                  "import rtc, time\n"
                                  "class S:\n"
                                  "    datetime = (2042, 5, 6, 7, 8, 9, 0, 0, 0)\n"
                                  "rtc.set_time_source(S())\n"
                                  "year = time.localtime().tm_year\n"),
              "");
    EXPECT_EQ(oxtest::global_repr(g, "year"), "2042");
    oxtest::vm_stop();
    oxtest::vm_start();
    EXPECT_EQ(OX_STATE_VM(rtc_time_source), OX_OBJ_NULL);
    set_clock(2024, 3, 1, 12, 0, 0);
    g = ox_obj_new_dict(0);
    EXPECT_EQ(oxtest::exec_source(g, "import time\nyear = time.localtime().tm_year\n"), "");
    EXPECT_EQ(oxtest::global_repr(g, "year"), "2024");
    oxtest::vm_stop();
}
