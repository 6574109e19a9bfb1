// Calendar conversions between seconds since 1970-01-01 00:00:00 and
// broken-down dates. Every year divisible by 4 is a leap year (no century
// rule), which is exact from 1901 to 2099 and makes 2100 a leap year.
#pragma once

#include <cstdint>

#define TIMEUTILS_SECONDS_1970_TO_2000 (946684800u)

struct timeutils_struct_time_t {
    uint16_t tm_year;  // full year, e.g. 2024
    uint8_t tm_mon;  // 1-12
    uint8_t tm_mday;  // 1-31
    uint8_t tm_hour;  // 0-23
    uint8_t tm_min;  // 0-59
    uint8_t tm_sec;  // 0-59
    uint8_t tm_wday;  // 0 = Monday
    uint16_t tm_yday;  // 1-366
};

[[nodiscard]] bool timeutils_is_leap_year(uint32_t year);
// Days in a month (1-12) of a year.
[[nodiscard]] uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
// Day of the year of a date, 1-based; month 1-12.
[[nodiscard]] uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date);
// Seconds since 1970 in unsigned 32-bit arithmetic (the range ends in
// 2106); month 1-12, the other fields as they are.
[[nodiscard]] uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                                    uint32_t minute, uint32_t second);
// The same without wrapping, for any year from 0 and any day of the month
// (day 0 is the last of the month before): negative before 1970.
[[nodiscard]] int64_t timeutils_seconds_since_1970_wide(int64_t year, uint32_t month, int64_t date, int64_t hour,
                                                        int64_t minute, int64_t second);
// Fills all eight fields from seconds since 1970.
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);
// Seconds since 1970 of a date whose fields may lie outside their ranges:
// seconds carry into minutes, minutes into hours, hours into days, months
// into years, and days outside the month move into the months around it,
// every division flooring. Not limited to 32 bits: the caller checks the
// range it needs.
[[nodiscard]] int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours,
                                            int64_t minutes, int64_t seconds);
