// supervisor.runtime: the one Runtime object, whose properties tell a
// program about its run (reason, safe mode, connections) and switch
// auto-reload and the status LED's brightness.
#pragma once

#include "py/obj.h"

struct supervisor_runtime_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t supervisor_runtime_type;
extern const supervisor_runtime_obj_t supervisor_runtime_obj;
