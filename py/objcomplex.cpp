// The complex type: a record of two single-precision parts.
#include "py/oxprint.h"
#include "py/runtime.h"

OX_DEFINE_CONST_OBJ_TYPE(ox_type_complex, OX_QSTR_complex,
                         OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE);
