// FAT time stamps of the binding: the override the supervisor sets for the
// files it writes, and conversions between FAT stamps and seconds since
// 1970, in the board's calendar (py/timeutils.h).
#include "extmod/vfs_fat.h"
#include "py/timeutils.h"

namespace {

uint32_t time_override;

// Seconds since 1970 of the first moment of year (within FAT's range).
uint64_t year_start(uint32_t year) { return uint64_t(timeutils_seconds_since_1970_wide(year, 1, 1, 0, 0, 0)); }

}  // namespace

void override_fattime(uint32_t time) { time_override = time; }

uint32_t fat_vfs_time_override() { return time_override; }

uint32_t fattime_from_seconds(uint64_t seconds) {
    // Outside 1980..2107 the stamp is the nearest end of that range.
    if (seconds < year_start(1980)) {
        return fat_time_pack(1980, 1, 1, 0, 0, 0);
    }
    if (seconds >= year_start(2108)) {
        return fat_time_pack(2107, 12, 31, 23, 59, 59);
    }
    // The calendar repeats every four years: a time past the 32 bits of the
    // conversion is taken four years earlier.
    constexpr uint64_t kFourYears = 1461ull * 86400;
    uint32_t years_back = 0;
    while (seconds > UINT32_MAX) {
        seconds -= kFourYears;
        years_back += 4;
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(uint32_t(seconds), &tm);
    return fat_time_pack(int(tm.tm_year + years_back), tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint32_t fattime_from_ns(uint64_t ns) { return fattime_from_seconds(ns / 1000000000u); }

uint64_t fat_vfs_seconds_from_fattime(uint16_t fdate, uint16_t ftime) {
    fat_datetime_t t = fat_time_unpack(uint32_t(fdate) << 16 | ftime);
    return uint64_t(timeutils_seconds_since_1970_wide(t.year, t.month, t.day, t.hour, t.minute, t.second));
}
