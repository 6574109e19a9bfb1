// The errno module: the error numbers the system raises as named
// constants, and errorcode, the dict from number to name.
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_errno;

// The name of an error number as errorcode holds it, or OX_QSTR_NULL.
qstr ox_errno_to_str(ox_obj_t errno_val);
