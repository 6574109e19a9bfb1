// The StatusBar type and its single object (see StatusBar.h).
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "supervisor/shared/status_bar.h"

static ox_obj_t status_bar_get_console(ox_obj_t self) {
    (void)self;
    return ox_obj_new_bool(shared_module_supervisor_status_bar_obj.console);
}
static OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

static ox_obj_t status_bar_set_console(ox_obj_t self, ox_obj_t value) {
    (void)self;
    bool enabled = ox_obj_is_true(value);
    supervisor_status_bar_t *bar = &shared_module_supervisor_status_bar_obj;
    if (enabled != bar->console && bar->updated) {
        supervisor_status_bar_clear();  // no stale title stays up
    }
    bar->console = enabled;
    supervisor_status_bar_update();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
OX_DEFINE_CONST_PROPERTY_GETSET(status_bar_console_obj, &status_bar_get_console_obj, &status_bar_set_console_obj);

static ox_obj_t status_bar_get_display(ox_obj_t self) {
    (void)self;
    ox_raise_NotImplementedError(nullptr);
}
static OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

static ox_obj_t status_bar_set_display(ox_obj_t self, ox_obj_t value) {
    (void)self;
    (void)value;
    ox_raise_NotImplementedError(nullptr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
OX_DEFINE_CONST_PROPERTY_GETSET(status_bar_display_obj, &status_bar_get_display_obj, &status_bar_set_display_obj);

static const ox_rom_map_elem_t status_bar_locals_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_console, status_bar_console_obj),
    OX_MODULE_MEMBER(OX_QSTR_display, status_bar_display_obj),
};
static OX_DEFINE_CONST_DICT(status_bar_locals, status_bar_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, OX_QSTR_StatusBar, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         locals_dict, &status_bar_locals);

const supervisor_status_bar_obj_t supervisor_status_bar_obj = {{&supervisor_status_bar_type}};
