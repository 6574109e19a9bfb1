// microcontroller.RunMode: the choices for the next reset.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/util/fw_enum.h"

static const fw_enum_obj_t runmode_members[] = {
    FW_ENUM_VALUE(mcu_runmode_type, OX_QSTR_UF2, RUNMODE_UF2),
    FW_ENUM_VALUE(mcu_runmode_type, OX_QSTR_NORMAL, RUNMODE_NORMAL),
    FW_ENUM_VALUE(mcu_runmode_type, OX_QSTR_SAFE_MODE, RUNMODE_SAFE_MODE),
    FW_ENUM_VALUE(mcu_runmode_type, OX_QSTR_BOOTLOADER, RUNMODE_BOOTLOADER),
};

static const ox_rom_map_elem_t runmode_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_UF2, runmode_members[0]),
    OX_MODULE_MEMBER(OX_QSTR_NORMAL, runmode_members[1]),
    OX_MODULE_MEMBER(OX_QSTR_SAFE_MODE, runmode_members[2]),
    OX_MODULE_MEMBER(OX_QSTR_BOOTLOADER, runmode_members[3]),
};
static OX_DEFINE_CONST_DICT(runmode_locals, runmode_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, OX_QSTR_RunMode, OX_TYPE_FLAG_NONE, print,
                         fw_enum_print<OX_QSTR_microcontroller>, locals_dict, &runmode_locals);

bool mcu_runmode_from_obj(ox_obj_t obj, mcu_runmode_t *out) {
    if (!ox_obj_is_exact_type(obj, &mcu_runmode_type)) {
        return false;
    }
    *out = static_cast<mcu_runmode_t>(fw_enum_value(obj));
    return true;
}
