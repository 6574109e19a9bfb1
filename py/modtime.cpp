// The time module: monotonic, monotonic_ns, sleep, struct_time,
// localtime, mktime and time.
#include "py/modtime.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/modrtc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// Provides clocks, sleeping and conversions between seconds and nine-item dates. Dates from Python
// are read as tuples, checked field by field into a timeutils struct, and turned into seconds with
// 64-bit arithmetic before being narrowed to 32 bits. New struct_time values take the way back
// from seconds, so their weekday and day of the year agree with the date. Both time() and
// localtime() without an argument start from the rtc module's time source, while the monotonic
// clocks and sleep do not use it.
constexpr size_t STRUCT_TIME_FIELDS = 9;

// Takes exactly one positional argument, a sequence of nine items. The items are stored without a
// look at their types or ranges; struct_time_to_tm or time_mktime checks them when the value is
// used.
ox_obj_t struct_time_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(args[0], &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), static_cast<qstr>(OX_QSTR_value),
                                 static_cast<int>(STRUCT_TIME_FIELDS));
    }
    return ox_obj_new_namedtuple(type, len, items);
}

OX_DEFINE_CONST_NAMEDTUPLE_TYPE(struct_time_type_obj, OX_QSTR_struct_time, struct_time_make_new,
    STRUCT_TIME_FIELDS, OX_QSTR_tm_year, OX_QSTR_tm_mon, OX_QSTR_tm_mday, OX_QSTR_tm_hour, OX_QSTR_tm_min,
    OX_QSTR_tm_sec, OX_QSTR_tm_wday, OX_QSTR_tm_yday, OX_QSTR_tm_isdst);

const ox_obj_type_t *struct_time_type() { return ox_obj_namedtuple_const_type_as_type(&struct_time_type_obj); }

// The items of a 9-item tuple or struct_time.
ox_obj_t *time_tuple_items(ox_obj_t t) {
    // The tests are for exact types, so a subclass of tuple or another named tuple raises
    // TypeError even when it has nine items.
    if (!ox_obj_is_exact_type(t, &ox_type_tuple) && !ox_obj_is_exact_type(t, struct_time_type())) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_value),
                                static_cast<qstr>(OX_QSTR_tuple), static_cast<qstr>(ox_obj_get_type(t)->name));
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(STRUCT_TIME_FIELDS), static_cast<int>(len));
    }
    return items;
}

// The message names tm_year even when another field, such as a late month, pushed the date out of
// range.
[[noreturn]] void raise_year_out_of_range() {
    ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_tm_year));
}

}  // namespace

void struct_time_to_tm(ox_obj_t t, timeutils_struct_time_t *tm) {
    ox_obj_t *items = time_tuple_items(t);
    // Each field must fit its width; the month also indexes the calendar's
    // tables.
    static const struct {
        uint16_t name;
        uint16_t min;
        uint16_t max;
    } fields[8] = {
        {OX_QSTR_tm_year, 0, 0xffff}, {OX_QSTR_tm_mon, 1, 12}, {OX_QSTR_tm_mday, 0, 0xff},
        {OX_QSTR_tm_hour, 0, 0xff},    {OX_QSTR_tm_min, 0, 0xff}, {OX_QSTR_tm_sec, 0, 0xff},
        {OX_QSTR_tm_wday, 0, 0xff},    {OX_QSTR_tm_yday, 0, 0xffff},
    };
    ox_int_t v[8];
    // All eight fields are converted and checked before tm is written, so an error leaves it
    // untouched and the narrowing casts below lose nothing.
    for (size_t i = 0; i < 8; i++) {
        v[i] = ox_arg_validate_int_range(ox_obj_get_int(items[i]), fields[i].min, fields[i].max, fields[i].name);
    }
    tm->tm_year = static_cast<uint16_t>(v[0]);
    tm->tm_mon = static_cast<uint8_t>(v[1]);
    tm->tm_mday = static_cast<uint8_t>(v[2]);
    tm->tm_hour = static_cast<uint8_t>(v[3]);
    tm->tm_min = static_cast<uint8_t>(v[4]);
    tm->tm_sec = static_cast<uint8_t>(v[5]);
    tm->tm_wday = static_cast<uint8_t>(v[6]);
    tm->tm_yday = static_cast<uint16_t>(v[7]);
}

// The sum is made in 64 bits so that a date past the limit is seen and not wrapped. The last
// second that fits, 4294967295, is 2106-02-07 06:28:15.
uint32_t struct_time_seconds(const timeutils_struct_time_t *tm) {
    int64_t secs = timeutils_seconds_since_1970_wide(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min,
                                                     tm->tm_sec);
    if (secs < 0 || secs > static_cast<int64_t>(UINT32_MAX)) {
        raise_year_out_of_range();
    }
    return static_cast<uint32_t>(secs);
}

ox_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    timeutils_struct_time_t norm;
    // Going through seconds turns 31 April into 1 May and derives the weekday and day of the year,
    // whatever tm held in those two fields.
    timeutils_seconds_since_1970_to_struct_time(struct_time_seconds(tm), &norm);
    ox_obj_t items[STRUCT_TIME_FIELDS] = {
        ox_obj_new_int(norm.tm_year), ox_obj_new_int(norm.tm_mon),  ox_obj_new_int(norm.tm_mday),
        ox_obj_new_int(norm.tm_hour), ox_obj_new_int(norm.tm_min),  ox_obj_new_int(norm.tm_sec),
        ox_obj_new_int(norm.tm_wday), ox_obj_new_int(norm.tm_yday), ox_obj_new_int(-1),
    };
    return ox_obj_new_namedtuple(struct_time_type(), STRUCT_TIME_FIELDS, items);
}

namespace {

// The float is single precision with 24 significant bits, so steps of one millisecond are kept up
// to 2**24 ms, about 4.7 hours; monotonic_ns returns an integer instead.
ox_obj_t time_monotonic() {
    uint64_t ms = supervisor_ticks_ms64();
    return ox_obj_new_float(static_cast<ox_float_t>(ms) / 1000.0f);
}
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

ox_obj_t time_monotonic_ns() { return ox_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// Milliseconds are rounded to nearest in single precision (a fused
// multiply-add), so a duration from -0.0015 to below 0.0005 sleeps 0 ms.
ox_obj_t time_sleep(ox_obj_t seconds_o) {
    ox_float_t ms = std::trunc(std::fma(ox_obj_get_float(seconds_o), 1000.0f, 0.5f));
    // Written as a negation so that NaN, which fails every comparison, raises too. A result of
    // -0.0 passes and sleeps 0 ms.
    if (!(ms >= 0.0f)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), static_cast<qstr>(OX_QSTR_seconds), 0);
    }
    // 2**64 ms and beyond (and inf) have no count to wait for.
    if (ms >= 18446744073709551616.0f) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("sleep length is too large"));
    }
    // The cast must follow both tests, because converting a NaN or a value outside the range of
    // uint64_t is undefined in C++.
    auto remaining = static_cast<uint64_t>(ms);
    // The delay counts 32 bits of milliseconds; longer sleeps go in pieces
    // until one ends early.
    while (remaining > 0 && OX_STATE_THREAD(ox_pending_exception) == OX_OBJ_NULL) {
        uint32_t piece = remaining > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(remaining);
        ox_hal_delay_ms(piece);
        remaining -= piece;
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// None counts as no argument. A float is made an integer first, and a time before 2000 raises
// OverflowError although the seconds count from 1970.
ox_obj_t time_localtime(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0 || args[0] == ox_const_none) {
        return rtc_get_time_source_time();
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_float(arg)) {
        arg = ox_obj_new_int_from_float(ox_obj_get_float(arg));
    }
    ox_int_t secs = ox_obj_get_int(arg);
    if (secs < static_cast<ox_int_t>(TIMEUTILS_SECONDS_1970_TO_2000)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(static_cast<uint32_t>(secs), &tm);
    return struct_time_from_tm(&tm);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// Fields outside their ranges are normalised; the result must be a
// time of the clock (1970 to 2106), or OverflowError.
ox_obj_t time_mktime(ox_obj_t t) {
    ox_obj_t *items = time_tuple_items(t);
    ox_int_t year = ox_obj_get_int(items[0]);
    // The year is tested as given, before normalising, so 1999 with month 13 raises although it
    // means January 2000.
    if (year < 2000) {
        raise_year_out_of_range();
    }
    // Only the first six items are used; weekday, day of the year and tm_isdst have no effect.
    // Month 14 of 2024 counts as February 2025.
    int64_t secs = timeutils_mktime_1970(year, ox_obj_get_int(items[1]), ox_obj_get_int(items[2]),
                                         ox_obj_get_int(items[3]), ox_obj_get_int(items[4]), ox_obj_get_int(items[5]));
    if (secs < 0 || secs > static_cast<int64_t>(UINT32_MAX)) {
        raise_year_out_of_range();
    }
    return ox_obj_new_int_from_ull(static_cast<unsigned long long>(secs));
}
OX_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

// The time source gives a date, not a count, so it is read back field by field and converted; the
// result has whole seconds only.
ox_obj_t time_time() {
    timeutils_struct_time_t tm;
    struct_time_to_tm(rtc_get_time_source_time(), &tm);
    return ox_obj_new_int_from_uint(struct_time_seconds(&tm));
}
OX_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

const ox_rom_map_elem_t time_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_time)},
    {OX_ROM_QSTR(OX_QSTR_monotonic), OX_ROM_PTR(&time_monotonic_obj)},
    {OX_ROM_QSTR(OX_QSTR_sleep), OX_ROM_PTR(&time_sleep_obj)},
    {OX_ROM_QSTR(OX_QSTR_struct_time), OX_ROM_PTR(&struct_time_type_obj)},
    {OX_ROM_QSTR(OX_QSTR_localtime), OX_ROM_PTR(&time_localtime_obj)},
    {OX_ROM_QSTR(OX_QSTR_mktime), OX_ROM_PTR(&time_mktime_obj)},
    {OX_ROM_QSTR(OX_QSTR_time), OX_ROM_PTR(&time_time_obj)},
    {OX_ROM_QSTR(OX_QSTR_monotonic_ns), OX_ROM_PTR(&time_monotonic_ns_obj)},
};

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_time, time_module_globals_table);
