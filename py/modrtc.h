// The rtc module: the RTC singleton (py/objrtc.h) and the time source that
// time.time() and time.localtime() read.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_rtc;

// The time source's datetime, normalised into a new struct_time. The time
// source is the board's RTC until rtc.set_time_source names another, and
// again at every VM start.
ox_obj_t rtc_get_time_source_time();
