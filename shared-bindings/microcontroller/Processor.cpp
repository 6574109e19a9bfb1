// The Processor type: read-only properties of the chip (clock, reset
// reason, unique id; no temperature or voltage reading on this chip).
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "shared-bindings/microcontroller/ResetReason.h"

static ox_obj_t float_or_none(float v) { return std::isnan(v) ? ox_const_none : ox_obj_new_float(v); }

static ox_obj_t processor_get_architecture(ox_obj_t self) {
    (void)self;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_architecture_obj, processor_get_architecture);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_architecture_obj, &processor_get_architecture_obj);

static ox_obj_t processor_get_frequency(ox_obj_t self) {
    (void)self;
    return ox_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_frequency_obj, &processor_get_frequency_obj);

static ox_obj_t processor_get_reset_reason(ox_obj_t self) {
    (void)self;
    return mcu_reset_reason_obj(common_hal_mcu_processor_get_reset_reason());
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_reset_reason_obj, &processor_get_reset_reason_obj);

static ox_obj_t processor_get_temperature(ox_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_temperature_obj, &processor_get_temperature_obj);

static ox_obj_t processor_get_uid(ox_obj_t self) {
    (void)self;
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return ox_obj_new_bytearray(sizeof(raw_id), raw_id);
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_uid_obj, &processor_get_uid_obj);

static ox_obj_t processor_get_voltage(ox_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
OX_DEFINE_CONST_PROPERTY_GETTER(processor_voltage_obj, &processor_get_voltage_obj);

static const ox_rom_map_elem_t processor_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_architecture, processor_architecture_obj),
    OX_MODULE_MEMBER(OX_QSTR_frequency, processor_frequency_obj),
    OX_MODULE_MEMBER(OX_QSTR_reset_reason, processor_reset_reason_obj),
    OX_MODULE_MEMBER(OX_QSTR_temperature, processor_temperature_obj),
    OX_MODULE_MEMBER(OX_QSTR_uid, processor_uid_obj),
    OX_MODULE_MEMBER(OX_QSTR_voltage, processor_voltage_obj),
};
static OX_DEFINE_CONST_DICT(processor_locals, processor_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, OX_QSTR_Processor, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &processor_locals);

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
