// The RTC type: the one clock of the board, as a struct_time, with its
// calibration; the port keeps the clock (common_hal_rtc_*, py/oxhal.h).
#pragma once

#include "py/obj.h"

struct rtc_rtc_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t rtc_rtc_type;
extern const rtc_rtc_obj_t rtc_rtc_obj;
