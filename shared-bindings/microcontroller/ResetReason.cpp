// microcontroller.ResetReason: the enumeration of reset reasons.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/util/fw_enum.h"

static const fw_enum_obj_t reset_reason_members[] = {
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_POWER_ON, 0),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_BROWNOUT, 1),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_SOFTWARE, 2),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_DEEP_SLEEP_ALARM, 3),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_RESET_PIN, 4),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_WATCHDOG, 5),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_UNKNOWN, 6),
    FW_ENUM_VALUE(mcu_reset_reason_type, OX_QSTR_RESCUE_DEBUG, 7),
};

static const ox_rom_map_elem_t reset_reason_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_POWER_ON, reset_reason_members[0]),
    OX_MODULE_MEMBER(OX_QSTR_BROWNOUT, reset_reason_members[1]),
    OX_MODULE_MEMBER(OX_QSTR_SOFTWARE, reset_reason_members[2]),
    OX_MODULE_MEMBER(OX_QSTR_DEEP_SLEEP_ALARM, reset_reason_members[3]),
    OX_MODULE_MEMBER(OX_QSTR_RESET_PIN, reset_reason_members[4]),
    OX_MODULE_MEMBER(OX_QSTR_WATCHDOG, reset_reason_members[5]),
    OX_MODULE_MEMBER(OX_QSTR_UNKNOWN, reset_reason_members[6]),
    OX_MODULE_MEMBER(OX_QSTR_RESCUE_DEBUG, reset_reason_members[7]),
};
static OX_DEFINE_CONST_DICT(reset_reason_locals, reset_reason_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, OX_QSTR_ResetReason, OX_TYPE_FLAG_NONE, print,
                         fw_enum_print<OX_QSTR_microcontroller>, locals_dict, &reset_reason_locals);

ox_obj_t mcu_reset_reason_obj(int reason) { return fw_enum_find(&mcu_reset_reason_type, reason); }
