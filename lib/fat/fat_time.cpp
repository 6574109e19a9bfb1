// FAT time stamps: packing calendar fields into the 32-bit form (clamped to
// the years FAT can hold) and unpacking them (impossible dates and times
// read from a drive become the earliest valid ones).
#include "lib/fat/fat.h"

uint32_t fat_time_pack(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) {
        return 1u << 21 | 1u << 16;  // 1980-01-01 00:00:00
    }
    if (year > 2107) {
        return 127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u;
    }
    auto clamp = [](int v, int lo, int hi) { return uint32_t(v < lo ? lo : v > hi ? hi : v); };
    return uint32_t(year - 1980) << 25 | clamp(month, 1, 12) << 21 | clamp(day, 1, 31) << 16 |
           clamp(hour, 0, 23) << 11 | clamp(minute, 0, 59) << 5 | clamp(second, 0, 59) / 2;
}

fat_datetime_t fat_time_unpack(uint32_t stamp) {
    fat_datetime_t t;
    unsigned date = stamp >> 16, time = stamp & 0xFFFF;
    t.year = uint16_t(1980 + (date >> 9));
    t.month = uint8_t(date >> 5 & 15);
    t.day = uint8_t(date & 31);
    if (t.month == 0 || t.month > 12 || t.day == 0) {
        t.year = 1980;
        t.month = 1;
        t.day = 1;
    }
    t.hour = uint8_t(time >> 11);
    t.minute = uint8_t(time >> 5 & 63);
    t.second = uint8_t((time & 31) * 2);
    if (t.hour > 23 || t.minute > 59 || t.second > 58) {
        t.hour = t.minute = t.second = 0;
    }
    return t;
}
