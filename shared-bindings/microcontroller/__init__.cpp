// The microcontroller module: its functions and its table.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"

// A negative count would be a wait of hours for the chip's unsigned delay.
static ox_obj_t mcu_delay_us(ox_obj_t delay_obj) {
    ox_int_t delay = ox_arg_validate_int_min(ox_obj_get_int(delay_obj), 0, OX_QSTR_delay);
    common_hal_mcu_delay_us(static_cast<uint32_t>(delay));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static ox_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static ox_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static ox_obj_t mcu_on_next_reset(ox_obj_t run_mode_obj) {
    mcu_runmode_t run_mode;
    if (!mcu_runmode_from_obj(run_mode_obj, &run_mode)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_run_mode));
    }
    common_hal_mcu_on_next_reset(run_mode);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static ox_obj_t mcu_reset() { common_hal_mcu_reset(); }
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// The chip's pins are reached through the board module.
static const ox_rom_map_elem_t mcu_pin_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_pin)},
};
OX_DEFINE_CONST_MODULE(microcontroller_pin_module, mcu_pin_globals_table);

static const ox_rom_map_elem_t mcu_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_microcontroller)},
    OX_MODULE_MEMBER(OX_QSTR_cpu, common_hal_mcu_processor_obj),
    OX_MODULE_MEMBER(OX_QSTR_delay_us, mcu_delay_us_obj),
    OX_MODULE_MEMBER(OX_QSTR_disable_interrupts, mcu_disable_interrupts_obj),
    OX_MODULE_MEMBER(OX_QSTR_enable_interrupts, mcu_enable_interrupts_obj),
    OX_MODULE_MEMBER(OX_QSTR_on_next_reset, mcu_on_next_reset_obj),
    OX_MODULE_MEMBER(OX_QSTR_reset, mcu_reset_obj),
    {OX_ROM_QSTR(OX_QSTR_nvm), OX_ROM_NONE},
    {OX_ROM_QSTR(OX_QSTR_watchdog), OX_ROM_NONE},
    OX_MODULE_MEMBER(OX_QSTR_ResetReason, mcu_reset_reason_type),
    OX_MODULE_MEMBER(OX_QSTR_RunMode, mcu_runmode_type),
    OX_MODULE_MEMBER(OX_QSTR_Pin, mcu_pin_type),
    OX_MODULE_MEMBER(OX_QSTR_pin, microcontroller_pin_module),
    OX_MODULE_MEMBER(OX_QSTR_Processor, mcu_processor_type),
};
OX_DEFINE_CONST_MODULE(microcontroller_module, mcu_module_globals_table);
