// The supervisor module: the run reason and the runtime's state, reloads,
// the file that runs next, the previous traceback, settings, the USB
// identity (from boot.py) and the status bar.
#include "shared-bindings/supervisor/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_os.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/vm_lifetime.h"

namespace {

ox_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// The count starts 65.536 s before its wrap-around, so programs meet the
// wrap early; 29 bits keep it a small int.
ox_obj_t supervisor_ticks_ms() {
    uint64_t ms = supervisor_ticks_ms64() - 65536u;
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ms & ((1u << 29) - 1)));
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// The text itself, not a copy: it stays valid until the clean-up after
// this run replaces it, and this run's heap goes with that clean-up.
ox_obj_t supervisor_get_previous_traceback() {
    const char *text = supervisor_prev_traceback();
    if (text == nullptr || text[0] == '\0') {
        return ox_const_none;
    }
    ox_obj_str_t *s = m_new_obj(ox_obj_str_t);
    s->base.type = &ox_type_str;
    s->hash = 0;
    s->len = strlen(text);
    s->data = reinterpret_cast<const byte *>(text);
    return OX_OBJ_FROM_PTR(s);
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

ox_obj_t supervisor_get_setting(size_t n_args, const ox_obj_t *args) {
    const char *key = ox_obj_str_get_str(ox_arg_validate_type_string(args[0], OX_QSTR_key));
    ox_obj_t value;
    switch (settings_get_obj(key, &value)) {
        case SETTINGS_OK:
            return value;
        case SETTINGS_ERR_OPEN:
        case SETTINGS_ERR_NOT_FOUND:
            return n_args > 1 ? args[1] : ox_const_none;
        default:
            ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_value));
    }
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

ox_obj_t supervisor_reset_terminal(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    (void)args;
    ox_raise_NotImplementedError(nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(supervisor_reset_terminal_obj, 0, supervisor_reset_terminal);

// A str argument, or "" for None.
const char *str_or_none(ox_obj_t obj, qstr arg_name) {
    if (obj == ox_const_none) {
        return "";
    }
    if (!ox_obj_is_str(obj)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(OX_QSTR_None),
                                static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return ox_obj_str_get_str(obj);
}

bool path_exists(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        nlr_pop();
        return true;
    }
    return false;
}

// set_next_code_file(filename, *, working_directory=None, reload_on_success=False,
// reload_on_error=False, sticky_on_success=False, sticky_on_error=False, sticky_on_reload=False).
ox_obj_t supervisor_set_next_code_file(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_filename, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_working_directory, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_reload_on_success, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_reload_on_error, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_sticky_on_success, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_sticky_on_error, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_sticky_on_reload, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *filename = str_or_none(args[ARG_filename].u_obj, OX_QSTR_filename);
    ox_obj_t wd_obj = args[ARG_working_directory].u_obj;
    const char *working_directory = nullptr;
    if (wd_obj != ox_const_none) {
        working_directory = common_hal_os_path_abspath(str_or_none(wd_obj, OX_QSTR_working_directory));
    }
    // The run loop runs the file from its working directory, so a relative
    // name is found there; what is kept is the absolute path.
    const char *path = "";
    if (filename[0] != '\0') {
        path = working_directory != nullptr ? ox_vfs_normalise_path(working_directory, filename, false)
                                            : common_hal_os_path_abspath(filename);
    }
    // The directory first: a file is looked for in it.
    if (working_directory != nullptr && !path_exists(working_directory)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_working_directory));
    }
    if (!path_exists(path[0] != '\0' ? path : common_hal_os_path_abspath(""))) {
        ox_raise_ValueError(OX_ERROR_TEXT("File not found"));
    }
    supervisor_next_code_clear();
    uint8_t options = 0;
    options |= args[ARG_reload_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS : 0;
    options |= args[ARG_reload_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR : 0;
    options |= args[ARG_sticky_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS : 0;
    options |= args[ARG_sticky_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR : 0;
    options |= args[ARG_sticky_on_reload].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD : 0;
    if (options == 0 && path[0] == '\0') {
        return ox_const_none;  // the default list again
    }
    if (!supervisor_next_code_set(options, path, working_directory)) {
        m_malloc_fail(sizeof(supervisor_next_code_info_t) + strlen(path) + 1);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

// A name for the USB identity: None for the default, else 0 to 126 bytes.
void copy_usb_name(ox_obj_t obj, qstr arg_name, const char *default_name, char *dest) {
    if (obj == ox_const_none) {
        strcpy(dest, default_name);
        return;
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    ox_arg_validate_length_range(info.len, 0, USB_IDENTIFICATION_NAME_MAX, arg_name);
    memcpy(dest, info.buf, info.len);
    dest[info.len] = '\0';
}

// set_usb_identification(manufacturer=None, product=None, vid=-1, pid=-1).
ox_obj_t supervisor_set_usb_identification(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    enum { ARG_manufacturer, ARG_product, ARG_vid, ARG_pid };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_manufacturer, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_product, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_vid, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_pid, OX_ARG_INT, {.u_int = -1}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Once USB has started its descriptors are fixed: saying so beats
    // ignoring the call.
    if (usb_has_started()) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("Cannot change USB identification after USB has started"));
    }
    ox_int_t vid = ox_arg_validate_int_range(args[ARG_vid].u_int, -1, 0xffff, OX_QSTR_vid);
    ox_int_t pid = ox_arg_validate_int_range(args[ARG_pid].u_int, -1, 0xffff, OX_QSTR_pid);
    usb_identification_t identification;
    copy_usb_name(args[ARG_manufacturer].u_obj, OX_QSTR_manufacturer, USB_DEFAULT_MANUFACTURER,
                  identification.manufacturer_name);
    copy_usb_name(args[ARG_product].u_obj, OX_QSTR_product, USB_DEFAULT_PRODUCT, identification.product_name);
    identification.vid = static_cast<uint16_t>(vid < 0 ? USB_DEFAULT_VID : vid);
    identification.pid = static_cast<uint16_t>(pid < 0 ? USB_DEFAULT_PID : pid);
    if (custom_usb_identification == nullptr) {
        custom_usb_identification =
            static_cast<usb_identification_t *>(port_malloc(sizeof(usb_identification_t), false));
        if (custom_usb_identification == nullptr) {
            m_malloc_fail(sizeof(usb_identification_t));
        }
    }
    *custom_usb_identification = identification;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

}  // namespace

static const ox_rom_map_elem_t supervisor_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_supervisor)},
    OX_MODULE_MEMBER(OX_QSTR_RunReason, supervisor_run_reason_type),
    OX_MODULE_MEMBER(OX_QSTR_SafeModeReason, supervisor_safe_mode_reason_type),
    OX_MODULE_MEMBER(OX_QSTR_get_previous_traceback, supervisor_get_previous_traceback_obj),
    OX_MODULE_MEMBER(OX_QSTR_get_setting, supervisor_get_setting_obj),
    OX_MODULE_MEMBER(OX_QSTR_reload, supervisor_reload_obj),
    OX_MODULE_MEMBER(OX_QSTR_reset_terminal, supervisor_reset_terminal_obj),
    OX_MODULE_MEMBER(OX_QSTR_runtime, supervisor_runtime_obj),
    OX_MODULE_MEMBER(OX_QSTR_set_next_code_file, supervisor_set_next_code_file_obj),
    OX_MODULE_MEMBER(OX_QSTR_set_usb_identification, supervisor_set_usb_identification_obj),
    OX_MODULE_MEMBER(OX_QSTR_status_bar, supervisor_status_bar_obj),
    OX_MODULE_MEMBER(OX_QSTR_ticks_ms, supervisor_ticks_ms_obj),
};
OX_DEFINE_CONST_MODULE(supervisor_module, supervisor_module_globals_table);
