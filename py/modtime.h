// The time module: monotonic time, sleeping, struct_time and the calendar
// functions over the time source (py/modrtc.h). The port gives the clocks
// and the delay (py/oxhal.h).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objmodule.h"
#include "py/timeutils.h"

extern const ox_obj_module_t ox_module_time;

// A new struct_time of a date; tm_wday and tm_yday are recomputed from it
// (and the date normalised) by converting it to seconds and back. A date
// outside the clock's seconds (1970 to 2106) raises OverflowError.
ox_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm);
// Reads a 9-item tuple or struct_time: TypeError for other objects or
// lengths; ValueError for a field wider than its width or a month outside
// 1-12. The ninth item (tm_isdst) is ignored.
void struct_time_to_tm(ox_obj_t t, timeutils_struct_time_t *tm);
// Seconds since 1970 of a date read by struct_time_to_tm; OverflowError
// outside the unsigned 32-bit seconds.
uint32_t struct_time_seconds(const timeutils_struct_time_t *tm);
