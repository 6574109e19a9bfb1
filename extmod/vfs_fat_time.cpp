// FAT time stamps of the binding: the override the supervisor sets for the
// files it writes, and conversions between FAT stamps and seconds since
// 1970. The calendar is the board's (every fourth year a leap year), which
// is exact for every year FAT can hold except 2100.
#include "extmod/vfs_fat.h"

namespace {

uint32_t time_override;

constexpr uint16_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool is_leap(unsigned year) { return year % 4 == 0; }

unsigned year_days(unsigned year) { return is_leap(year) ? 366 : 365; }

// Days from 1970-01-01 to the first day of year.
uint64_t days_before_year(unsigned year) { return uint64_t(year - 1970) * 365 + (year - 1969) / 4; }

}  // namespace

void override_fattime(uint32_t time) { time_override = time; }

uint32_t fat_vfs_time_override() { return time_override; }

uint32_t fattime_from_seconds(uint64_t seconds) {
    // Outside 1980..2107 the stamp is the nearest end of that range.
    if (seconds < days_before_year(1980) * 86400) {
        return fat_time_pack(1980, 1, 1, 0, 0, 0);
    }
    if (seconds >= days_before_year(2108) * 86400) {
        return fat_time_pack(2107, 12, 31, 23, 59, 59);
    }
    uint64_t days = seconds / 86400;
    unsigned secs = unsigned(seconds % 86400);
    unsigned year = 1980;
    days -= days_before_year(1980);
    while (days >= year_days(year)) {
        days -= year_days(year);
        year++;
    }
    unsigned month = 1;
    for (; month < 12; month++) {
        unsigned end = kDaysBeforeMonth[month] + (is_leap(year) && month >= 2 ? 1 : 0);
        if (days < end) {
            break;
        }
    }
    unsigned start = kDaysBeforeMonth[month - 1] + (is_leap(year) && month > 2 ? 1 : 0);
    return fat_time_pack(int(year), int(month), int(days - start + 1), int(secs / 3600), int(secs / 60 % 60),
                         int(secs % 60));
}

uint32_t fattime_from_ns(uint64_t ns) { return fattime_from_seconds(ns / 1000000000u); }

uint64_t fat_vfs_seconds_from_fattime(uint16_t fdate, uint16_t ftime) {
    fat_datetime_t t = fat_time_unpack(uint32_t(fdate) << 16 | ftime);
    unsigned yday = kDaysBeforeMonth[t.month - 1] + t.day + (is_leap(t.year) && t.month > 2 ? 1 : 0);
    uint64_t days = days_before_year(t.year) + yday - 1;
    return days * 86400 + uint32_t(t.hour) * 3600 + uint32_t(t.minute) * 60 + t.second;
}
