// The rtc module: RTC and set_time_source.
#include "py/modrtc.h"

#include "py/modtime.h"
#include "py/objfun.h"
#include "py/objrtc.h"
#include "py/runtime.h"
#include "py/state.h"

// Reads the datetime attribute of the current source, breaks it into fields and builds a
// struct_time from those, so callers get the same type whatever object the source returned.
ox_obj_t rtc_get_time_source_time() {
    // Null (as every VM starts) stands for the board's clock.
    ox_obj_t source = OX_STATE_VM(rtc_time_source);
    // The fallback is chosen on each call and not stored, so the state stays null until
    // set_time_source is called.
    if (source == OX_OBJ_NULL) {
        source = OX_OBJ_FROM_PTR(&rtc_rtc_obj);
    }
    timeutils_struct_time_t tm;
    struct_time_to_tm(ox_load_attr(source, OX_QSTR_datetime), &tm);
    return struct_time_from_tm(&tm);
}

namespace {

// The source is stored as it is; its datetime attribute is first looked up when the time is read.
ox_obj_t rtc_set_time_source(ox_obj_t source) {
    OX_STATE_VM(rtc_time_source) = source;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

const ox_rom_map_elem_t rtc_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rtc)},
    {OX_ROM_QSTR(OX_QSTR_set_time_source), OX_ROM_PTR(&rtc_set_time_source_obj)},
    {OX_ROM_QSTR(OX_QSTR_RTC), OX_ROM_PTR(&rtc_rtc_type)},
};

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_rtc, rtc_module_globals_table);
