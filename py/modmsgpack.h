// The msgpack module.
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t msgpack_module;
