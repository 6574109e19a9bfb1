// The Runtime type and its single object (see Runtime.h).
#include "shared-bindings/supervisor/Runtime.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

static ox_obj_t runtime_get_usb_connected(ox_obj_t self) {
    (void)self;
    return ox_obj_new_bool(port_usb_connected());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_usb_connected_obj, &runtime_get_usb_connected_obj);

static ox_obj_t runtime_get_serial_connected(ox_obj_t self) {
    (void)self;
    return ox_obj_new_bool(serial_connected());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_serial_connected_obj, &runtime_get_serial_connected_obj);

static ox_obj_t runtime_get_serial_bytes_available(ox_obj_t self) {
    (void)self;
    return ox_obj_new_int_from_uint(serial_bytes_available());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_serial_bytes_available_obj, &runtime_get_serial_bytes_available_obj);

static ox_obj_t runtime_get_run_reason(ox_obj_t self) {
    (void)self;
    return supervisor_run_reason_obj(supervisor_get_run_reason());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_run_reason_obj, &runtime_get_run_reason_obj);

static ox_obj_t runtime_get_safe_mode_reason(ox_obj_t self) {
    (void)self;
    return supervisor_safe_mode_reason_obj(get_safe_mode());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_safe_mode_reason_obj, &runtime_get_safe_mode_reason_obj);

static ox_obj_t runtime_get_autoreload(ox_obj_t self) {
    (void)self;
    return ox_obj_new_bool(autoreload_is_enabled());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);

static ox_obj_t runtime_set_autoreload(ox_obj_t self, ox_obj_t value) {
    (void)self;
    if (ox_obj_is_true(value)) {
        autoreload_enable();  // which also forgets a pending trigger
    } else {
        autoreload_disable();
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
OX_DEFINE_CONST_PROPERTY_GETSET(runtime_autoreload_obj, &runtime_get_autoreload_obj, &runtime_set_autoreload_obj);

static ox_obj_t runtime_get_ble_workflow(ox_obj_t self) {
    (void)self;
    return ox_const_false;
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);

static ox_obj_t runtime_set_ble_workflow(ox_obj_t self, ox_obj_t value) {
    (void)self;
    (void)value;
    ox_raise_NotImplementedError(nullptr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);
OX_DEFINE_CONST_PROPERTY_GETSET(runtime_ble_workflow_obj, &runtime_get_ble_workflow_obj,
                                &runtime_set_ble_workflow_obj);

static ox_obj_t runtime_get_rgb_status_brightness(ox_obj_t self) {
    (void)self;
    return OX_OBJ_NEW_SMALL_INT(get_status_brightness());
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);

static ox_obj_t runtime_set_rgb_status_brightness(ox_obj_t self, ox_obj_t value) {
    (void)self;
    ox_int_t level = ox_arg_validate_int_range(ox_obj_get_int(value), 0, 255, OX_QSTR_brightness);
    set_status_brightness(static_cast<uint8_t>(level));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);
OX_DEFINE_CONST_PROPERTY_GETSET(runtime_rgb_status_brightness_obj, &runtime_get_rgb_status_brightness_obj,
                                &runtime_set_rgb_status_brightness_obj);

static ox_obj_t runtime_get_none(ox_obj_t self) {
    (void)self;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_none_obj, runtime_get_none);
OX_DEFINE_CONST_PROPERTY_GETTER(runtime_none_obj, &runtime_get_none_obj);

static const ox_rom_map_elem_t runtime_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_audio, runtime_none_obj),
    OX_MODULE_MEMBER(OX_QSTR_autoreload, runtime_autoreload_obj),
    OX_MODULE_MEMBER(OX_QSTR_ble_workflow, runtime_ble_workflow_obj),
    OX_MODULE_MEMBER(OX_QSTR_display, runtime_none_obj),
    OX_MODULE_MEMBER(OX_QSTR_rgb_status_brightness, runtime_rgb_status_brightness_obj),
    OX_MODULE_MEMBER(OX_QSTR_run_reason, runtime_run_reason_obj),
    OX_MODULE_MEMBER(OX_QSTR_safe_mode_reason, runtime_safe_mode_reason_obj),
    OX_MODULE_MEMBER(OX_QSTR_serial_bytes_available, runtime_serial_bytes_available_obj),
    OX_MODULE_MEMBER(OX_QSTR_serial_connected, runtime_serial_connected_obj),
    OX_MODULE_MEMBER(OX_QSTR_usb_connected, runtime_usb_connected_obj),
};
static OX_DEFINE_CONST_DICT(runtime_locals, runtime_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, OX_QSTR_Runtime, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &runtime_locals);

const supervisor_runtime_obj_t supervisor_runtime_obj = {{&supervisor_runtime_type}};
