// The warnings module: warn and simplefilter (see py/warnings.h).
#include "py/warnings.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Issues warnings according to one action kept in the thread state: ignore drops the message,
// error raises the category called with the message, and any other value prints a line. The Python
// function warn checks its arguments and then calls this function, which relies on category being
// a class because it reads the type's name. The function simplefilter translates a word into the
// action, which stays in force for later warnings until it is set again.
void common_hal_warnings_warn(const char *message, ox_obj_t category) {
    switch (OX_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR: {
            ox_obj_t arg = ox_obj_new_str(message, strlen(message));
            nlr_raise(ox_call_function_n_kw(category, 1, 0, &arg));
        }
        default:
            // No bookkeeping per location: every call prints.
            ox_printf(&ox_plat_print, "%q: %s\n",
                      static_cast<qstr>(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(category))->name), message);
            return;
    }
}

void common_hal_warnings_simplefilter(warnings_action_t action) { OX_STATE_THREAD(warnings_action) = action; }

namespace {

// warn(message, category=Warning).
ox_obj_t warnings_warn(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_message, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_category, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(&ox_type_Warning)}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_obj_t category = vals[ARG_category].u_obj;
    // The exact type test comes first, so the subclass test and the later cast see a real class.
    // An instance such as Warning("x") is refused with TypeError.
    if (!ox_obj_is_exact_type(category, &ox_type_type) ||
        !ox_obj_is_subclass_fast(category, OX_OBJ_FROM_PTR(&ox_type_Warning))) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be a subclass of %q"), static_cast<qstr>(OX_QSTR_category),
                                static_cast<qstr>(OX_QSTR_Warning));
    }
    // The message must be a string; a Warning instance is not accepted in its place.
    ox_obj_t message = ox_arg_validate_type_string(vals[ARG_message].u_obj, OX_QSTR_message);
    common_hal_warnings_warn(ox_obj_str_get_str(message), category);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

// The text must match one of three words exactly, including case. Any other string raises a
// ValueError without a message, before the stored action is touched.
ox_obj_t warnings_simplefilter(ox_obj_t action_in) {
    ox_obj_t action = ox_arg_validate_type_string(action_in, OX_QSTR_action);
    const char *text = ox_obj_str_get_str(action);
    warnings_action_t a;
    if (strcmp(text, "error") == 0) {
        a = WARNINGS_ERROR;
    } else if (strcmp(text, "ignore") == 0) {
        a = WARNINGS_IGNORE;
    } else if (strcmp(text, "always") == 0) {
        a = WARNINGS_ALWAYS;
    } else {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
    common_hal_warnings_simplefilter(a);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

}  // namespace

static const ox_rom_map_elem_t warnings_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_warnings)},
    OX_MODULE_MEMBER(OX_QSTR_warn, warnings_warn_obj),
    OX_MODULE_MEMBER(OX_QSTR_simplefilter, warnings_simplefilter_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_warnings, warnings_module_globals_table);
