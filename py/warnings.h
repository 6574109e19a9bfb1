// Warnings: printed, ignored or raised as exceptions by one filter
// setting, the warnings_action of the VM state's thread part (it outlives
// VM lifetimes on the board; the REPL's completion silences it while it
// probes attributes).
#pragma once

#include "py/obj.h"
#include "py/state.h"

void common_hal_warnings_warn(const char *message, ox_obj_t category);
void common_hal_warnings_simplefilter(warnings_action_t action);
