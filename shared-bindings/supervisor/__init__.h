// The supervisor module.
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t supervisor_module;
