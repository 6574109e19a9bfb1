// The calendar: seconds to dates and back, and mktime's normalisation,
// against CPython over 2000-2099 (genhdr/time_cases.inc), and the rules
// that are the calendar's own (2100 is a leap year, months carry into
// years, the ends of the 32-bit range).
#include <gtest/gtest.h>

#include <cstdint>

#include "py/timeutils.h"

namespace {
#include "genhdr/time_cases.inc"

void expect_tm(const timeutils_struct_time_t &got, const timeutils_struct_time_t &want) {
    EXPECT_EQ(got.tm_year, want.tm_year);
    EXPECT_EQ(got.tm_mon, want.tm_mon);
    EXPECT_EQ(got.tm_mday, want.tm_mday);
    EXPECT_EQ(got.tm_hour, want.tm_hour);
    EXPECT_EQ(got.tm_min, want.tm_min);
    EXPECT_EQ(got.tm_sec, want.tm_sec);
    EXPECT_EQ(got.tm_wday, want.tm_wday);
    EXPECT_EQ(got.tm_yday, want.tm_yday);
}

timeutils_struct_time_t date_of(uint32_t seconds) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    return tm;
}

}  // namespace

TEST(Timeutils, SecondsAndDatesAgreeWithCPython) {
    for (const seconds_case_t &c : seconds_cases) {
        SCOPED_TRACE(c.seconds);
        expect_tm(date_of(c.seconds), c.tm);
        const timeutils_struct_time_t &t = c.tm;
        EXPECT_EQ(timeutils_seconds_since_1970(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
                  c.seconds);
        EXPECT_EQ(timeutils_seconds_since_1970_wide(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
                  c.seconds);
        EXPECT_EQ(timeutils_year_day(t.tm_year, t.tm_mon, t.tm_mday), t.tm_yday);
    }
}

TEST(Timeutils, MktimeNormalisesAsCPythonCounts) {
    for (const mktime_case_t &c : mktime_cases) {
        const int32_t *f = c.fields;
        SCOPED_TRACE(testing::Message() << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":"
                                        << f[5]);
        EXPECT_EQ(timeutils_mktime_1970(f[0], f[1], f[2], f[3], f[4], f[5]), c.seconds);
    }
}

TEST(Timeutils, DaysInMonth) {
    const uint32_t common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t m = 1; m <= 12; m++) {
        EXPECT_EQ(timeutils_days_in_month(2023, m), common[m - 1]);
        EXPECT_EQ(timeutils_days_in_month(2024, m), common[m - 1] + (m == 2 ? 1u : 0u));
    }
}

// Every fourth year is a leap year, 2100 too: the day after 28 February
// 2100 is the 29th.
TEST(Timeutils, TwentyOneHundredIsALeapYear) {
    EXPECT_TRUE(timeutils_is_leap_year(2100));
    EXPECT_EQ(timeutils_days_in_month(2100, 2), 29u);
    EXPECT_EQ(timeutils_year_day(2100, 3, 1), 61u);
    uint32_t feb28 = timeutils_seconds_since_1970(2100, 2, 28, 0, 0, 0);
    timeutils_struct_time_t next = date_of(feb28 + 86400);
    EXPECT_EQ(next.tm_mon, 2);
    EXPECT_EQ(next.tm_mday, 29);
    EXPECT_EQ(next.tm_yday, 60);
    EXPECT_EQ(date_of(feb28 + 2 * 86400).tm_mon, 3);
    EXPECT_EQ(timeutils_mktime_1970(2100, 2, 29, 0, 0, 0), static_cast<int64_t>(feb28) + 86400);
}

TEST(Timeutils, MktimeCarriesMonthsAndDays) {
    struct {
        int64_t y, mo, d, h, mi, s;
        int64_t want;
    } cases[] = {
        {2000, 1, 1, 0, 0, 0, 946684800},
        {2021, 1, 32, 0, 0, 0, 1612137600},  // 1 February 2021
        {2021, 13, 1, 0, 0, 0, 1640995200},  // 1 January 2022
        {2021, 3, 0, 0, 0, 0, 1614470400},  // 28 February 2021
        {2000, 1, 1, 0, 0, -1, 946684799},  // the second before 2000
        {2021, 0, 1, 0, 0, 0, 1606780800},  // 1 December 2020
        {2021, -11, 1, 0, 0, 0, 1577836800},  // 1 January 2020
        {2021, 25, 1, 0, 0, 0, 1672531200},  // 1 January 2023
        {2020, 1, 1, 24 * 366, 0, 0, 1609459200},  // hours through a leap year
        {2000, 1, 1, 0, 0, 2147483647, 946684800 + 2147483647LL},
        {2000, 1, -2147483647 - 1, 0, 0, 0, 946684800 - 86400 * 2147483649LL},
    };
    for (auto &c : cases) {
        EXPECT_EQ(timeutils_mktime_1970(c.y, c.mo, c.d, c.h, c.mi, c.s), c.want) << c.y << "-" << c.mo << "-" << c.d;
    }
}

// The 32-bit seconds end in February 2106 (a day earlier than in the
// Gregorian calendar, since 2100 has a leap day here); both ends convert
// both ways.
TEST(Timeutils, EndsOfTheSecondsRange) {
    timeutils_struct_time_t epoch = date_of(0);
    expect_tm(epoch, {1970, 1, 1, 0, 0, 0, 3, 1});
    timeutils_struct_time_t last = date_of(UINT32_MAX);
    expect_tm(last, {2106, 2, 6, 6, 28, 15, 6, 37});
    EXPECT_EQ(timeutils_seconds_since_1970(last.tm_year, last.tm_mon, last.tm_mday, last.tm_hour, last.tm_min,
                                           last.tm_sec),
              UINT32_MAX);
    EXPECT_EQ(timeutils_mktime_1970(2106, 2, 6, 6, 28, 16), static_cast<int64_t>(UINT32_MAX) + 1);
    EXPECT_EQ(timeutils_seconds_since_1970_wide(1969, 12, 31, 23, 59, 59), -1);
}
