// The RTC type: rtc.RTC() is the singleton rtc_rtc_obj; its datetime and
// calibration properties go to the chip layer.
#include "py/objrtc.h"

#include "py/argcheck.h"
#include "py/modtime.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/oxhal.h"
#include "py/runtime.h"

// Exposes the board clock to scripts as one constant object that carries only its type pointer, so
// no clock state is held at this level. Attribute access goes through the type's locals dict to a
// property, whose getter or setter converts between script objects and C values and calls
// common_hal_rtc_*. Times cross that boundary as a timeutils_struct_time_t on the stack,
// calibration as a plain integer.
const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};

namespace {

ox_obj_t rtc_rtc_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    (void)args;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    // Nothing is allocated, so repeated constructions yield the same object.
    return OX_OBJ_FROM_PTR(&rtc_rtc_obj);
}

ox_obj_t rtc_rtc_get_datetime(ox_obj_t self) {
    (void)self;
    timeutils_struct_time_t tm;
    // The port is asked on every read; no earlier time is cached here.
    common_hal_rtc_get_time(&tm);
    return struct_time_from_tm(&tm);
}
OX_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_datetime_obj, rtc_rtc_get_datetime);

ox_obj_t rtc_rtc_set_datetime(ox_obj_t self, ox_obj_t datetime) {
    (void)self;
    timeutils_struct_time_t tm;
    struct_time_to_tm(datetime, &tm);
    // The clock counts 32-bit seconds from 1970.
    (void)struct_time_seconds(&tm);
    // Written last: if the conversion or the seconds computation raises, the clock keeps its old
    // time.
    common_hal_rtc_set_time(&tm);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_datetime_obj, rtc_rtc_set_datetime);

OX_DEFINE_CONST_PROPERTY_GETSET(rtc_rtc_datetime_obj, &rtc_rtc_get_datetime_obj, &rtc_rtc_set_datetime_obj);

ox_obj_t rtc_rtc_get_calibration(ox_obj_t self) {
    (void)self;
    return ox_obj_new_int(common_hal_rtc_get_calibration());
}
OX_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_calibration_obj, rtc_rtc_get_calibration);

ox_obj_t rtc_rtc_set_calibration(ox_obj_t self, ox_obj_t calibration) {
    (void)self;
    // The integer conversion runs first, so an argument it rejects never reaches the chip layer.
    common_hal_rtc_set_calibration(ox_obj_get_int(calibration));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_calibration_obj, rtc_rtc_set_calibration);

OX_DEFINE_CONST_PROPERTY_GETSET(rtc_rtc_calibration_obj, &rtc_rtc_get_calibration_obj, &rtc_rtc_set_calibration_obj);

const ox_rom_map_elem_t rtc_rtc_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_datetime), OX_ROM_PTR(&rtc_rtc_datetime_obj)},
    {OX_ROM_QSTR(OX_QSTR_calibration), OX_ROM_PTR(&rtc_rtc_calibration_obj)},
};
OX_DEFINE_CONST_DICT(rtc_rtc_locals_dict, rtc_rtc_locals_dict_table);

}  // namespace

// The special accessors flag goes with the locals dict, whose entries are properties to be run,
// not plain values.
OX_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, OX_QSTR_RTC, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, rtc_rtc_make_new,
                         locals_dict, &rtc_rtc_locals_dict);
