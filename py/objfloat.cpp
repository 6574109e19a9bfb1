// The float type: single-precision values packed in the handle.
#include "py/oxprint.h"
#include "py/runtime.h"

static void float_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t) {
    ox_print_float(print, ox_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, 8);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_float, OX_QSTR_float,
                         OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON,
                         print, float_print);
