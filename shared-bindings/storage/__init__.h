// The storage module.
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_storage;
