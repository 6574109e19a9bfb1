// supervisor.RunReason and supervisor.SafeModeReason (see RunReason.h).
#include "shared-bindings/supervisor/RunReason.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/util/fw_enum.h"

static const fw_enum_obj_t run_reason_members[] = {
    FW_ENUM_VALUE(supervisor_run_reason_type, OX_QSTR_STARTUP, RUN_REASON_STARTUP),
    FW_ENUM_VALUE(supervisor_run_reason_type, OX_QSTR_AUTO_RELOAD, RUN_REASON_AUTO_RELOAD),
    FW_ENUM_VALUE(supervisor_run_reason_type, OX_QSTR_SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD),
    FW_ENUM_VALUE(supervisor_run_reason_type, OX_QSTR_REPL_RELOAD, RUN_REASON_REPL_RELOAD),
};

static const ox_rom_map_elem_t run_reason_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_STARTUP, run_reason_members[0]),
    OX_MODULE_MEMBER(OX_QSTR_AUTO_RELOAD, run_reason_members[1]),
    OX_MODULE_MEMBER(OX_QSTR_SUPERVISOR_RELOAD, run_reason_members[2]),
    OX_MODULE_MEMBER(OX_QSTR_REPL_RELOAD, run_reason_members[3]),
};
static OX_DEFINE_CONST_DICT(run_reason_locals, run_reason_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, OX_QSTR_RunReason, OX_TYPE_FLAG_NONE, print,
                         fw_enum_print<OX_QSTR_supervisor>, locals_dict, &run_reason_locals);

ox_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason) {
    return fw_enum_find(&supervisor_run_reason_type, reason);
}

// MANUAL and SAFEMODE_PY_ERROR have no member.
static const fw_enum_obj_t safe_mode_members[] = {
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_NONE, SAFE_MODE_NONE),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_BROWNOUT, SAFE_MODE_BROWNOUT),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_FLASH_WRITE_FAIL, SAFE_MODE_FLASH_WRITE_FAIL),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_GC_ALLOC_OUTSIDE_VM, SAFE_MODE_GC_ALLOC_OUTSIDE_VM),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_HARD_FAULT, SAFE_MODE_HARD_FAULT),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_INTERRUPT_ERROR, SAFE_MODE_INTERRUPT_ERROR),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_NLR_JUMP_FAIL, SAFE_MODE_NLR_JUMP_FAIL),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_NO_FERNDRIVE, SAFE_MODE_NO_FERNDRIVE),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_NO_HEAP, SAFE_MODE_NO_HEAP),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_PROGRAMMATIC, SAFE_MODE_PROGRAMMATIC),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_SDK_FATAL_ERROR, SAFE_MODE_SDK_FATAL_ERROR),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_STACK_OVERFLOW, SAFE_MODE_STACK_OVERFLOW),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO,
                  SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_USB_TOO_MANY_ENDPOINTS, SAFE_MODE_USB_TOO_MANY_ENDPOINTS),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_USB_TOO_MANY_INTERFACE_NAMES,
                  SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_USER, SAFE_MODE_USER),
    FW_ENUM_VALUE(supervisor_safe_mode_reason_type, OX_QSTR_WATCHDOG, SAFE_MODE_WATCHDOG),
};

static const ox_rom_map_elem_t safe_mode_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_NONE, safe_mode_members[0]),
    OX_MODULE_MEMBER(OX_QSTR_BROWNOUT, safe_mode_members[1]),
    OX_MODULE_MEMBER(OX_QSTR_FLASH_WRITE_FAIL, safe_mode_members[2]),
    OX_MODULE_MEMBER(OX_QSTR_GC_ALLOC_OUTSIDE_VM, safe_mode_members[3]),
    OX_MODULE_MEMBER(OX_QSTR_HARD_FAULT, safe_mode_members[4]),
    OX_MODULE_MEMBER(OX_QSTR_INTERRUPT_ERROR, safe_mode_members[5]),
    OX_MODULE_MEMBER(OX_QSTR_NLR_JUMP_FAIL, safe_mode_members[6]),
    OX_MODULE_MEMBER(OX_QSTR_NO_FERNDRIVE, safe_mode_members[7]),
    OX_MODULE_MEMBER(OX_QSTR_NO_HEAP, safe_mode_members[8]),
    OX_MODULE_MEMBER(OX_QSTR_PROGRAMMATIC, safe_mode_members[9]),
    OX_MODULE_MEMBER(OX_QSTR_SDK_FATAL_ERROR, safe_mode_members[10]),
    OX_MODULE_MEMBER(OX_QSTR_STACK_OVERFLOW, safe_mode_members[11]),
    OX_MODULE_MEMBER(OX_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, safe_mode_members[12]),
    OX_MODULE_MEMBER(OX_QSTR_USB_TOO_MANY_ENDPOINTS, safe_mode_members[13]),
    OX_MODULE_MEMBER(OX_QSTR_USB_TOO_MANY_INTERFACE_NAMES, safe_mode_members[14]),
    OX_MODULE_MEMBER(OX_QSTR_USER, safe_mode_members[15]),
    OX_MODULE_MEMBER(OX_QSTR_WATCHDOG, safe_mode_members[16]),
};
static OX_DEFINE_CONST_DICT(safe_mode_locals, safe_mode_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(supervisor_safe_mode_reason_type, OX_QSTR_SafeModeReason, OX_TYPE_FLAG_NONE, print,
                         fw_enum_print<OX_QSTR_supervisor>, locals_dict, &safe_mode_locals);

ox_obj_t supervisor_safe_mode_reason_obj(safe_mode_t reason) {
    return fw_enum_find(&supervisor_safe_mode_reason_type, reason);
}
