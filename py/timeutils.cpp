// Calendar conversions: days before each month, the 1968-03-01 epoch of the
// four-year cycle for seconds to dates, and flooring normalisation for
// mktime.
#include "py/timeutils.h"

namespace {

// Days before the start of each month of a common year, then the year.
constexpr uint16_t days_since_jan1[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Month lengths from March, the month after the leap day last.
constexpr uint8_t days_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

constexpr int64_t SECONDS_PER_DAY = 86400;
// 1968-03-01 (the day after a leap day) is 671 days before 1970-01-01.
constexpr uint32_t DAYS_1968_03_01_TO_1970 = 671;
constexpr uint32_t DAYS_PER_4_YEARS = 4 * 365 + 1;

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days from 1970-01-01 to the first of January of a year: the leap days of
// the years before it are those divisible by 4, counted flooring.
int64_t days_to_year(int64_t year) { return (year - 1970) * 365 + floor_div(year - 1969, 4); }

}  // namespace

bool timeutils_is_leap_year(uint32_t year) { return year % 4 == 0; }

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days++;
    }
    return days;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date) {
    uint32_t yday = days_since_jan1[month - 1] + date;
    if (month >= 3 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                      uint32_t minute, uint32_t second) {
    uint32_t days = (year - 1970) * 365 + (year - 1969) / 4 + timeutils_year_day(year, month, date) - 1;
    return days * 86400u + hour * 3600u + minute * 60u + second;
}

int64_t timeutils_seconds_since_1970_wide(int64_t year, uint32_t month, int64_t date, int64_t hour, int64_t minute,
                                          int64_t second) {
    int64_t yday = days_since_jan1[month - 1] + date;
    if (month >= 3 && floor_mod(year, 4) == 0) {
        yday++;
    }
    int64_t days = days_to_year(year) + yday - 1;
    return days * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t days = seconds / 86400u;
    uint32_t rest = seconds % 86400u;
    tm->tm_hour = static_cast<uint8_t>(rest / 3600);
    tm->tm_min = static_cast<uint8_t>(rest / 60 % 60);
    tm->tm_sec = static_cast<uint8_t>(rest % 60);
    // 1970-01-01 was a Thursday.
    tm->tm_wday = static_cast<uint8_t>((days + 3) % 7);

    uint32_t a = days + DAYS_1968_03_01_TO_1970;
    uint32_t cycles = a / DAYS_PER_4_YEARS;
    uint32_t r = a % DAYS_PER_4_YEARS;
    // The fourth year of a cycle ends with the leap day: day 1460 is in it.
    uint32_t y = r / 365;
    if (y > 3) {
        y = 3;
    }
    uint32_t year = 1968 + 4 * cycles + y;
    uint32_t d = r - 365 * y;
    uint32_t m = 0;
    while (d >= days_from_march[m]) {
        d -= days_from_march[m];
        m++;
    }
    uint32_t month = m + 3;
    if (month > 12) {
        month -= 12;
        year++;
    }
    tm->tm_year = static_cast<uint16_t>(year);
    tm->tm_mon = static_cast<uint8_t>(month);
    tm->tm_mday = static_cast<uint8_t>(d + 1);
    tm->tm_yday = static_cast<uint16_t>(timeutils_year_day(year, month, d + 1));
}

int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                              int64_t seconds) {
    minutes += floor_div(seconds, 60);
    seconds = floor_mod(seconds, 60);
    hours += floor_div(minutes, 60);
    minutes = floor_mod(minutes, 60);
    mday += floor_div(hours, 24);
    hours = floor_mod(hours, 24);
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    // Stepping a day outside the month into the months around it, one month
    // at a time, ends on the same day as counting it from the first of the
    // month; so the count is taken directly, whatever mday is.
    return timeutils_seconds_since_1970_wide(year, static_cast<uint32_t>(month), 1, hours, minutes, seconds) +
           (mday - 1) * SECONDS_PER_DAY;
}
