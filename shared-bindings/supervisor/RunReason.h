// supervisor.RunReason and supervisor.SafeModeReason: why the program runs,
// why the board is in safe mode.
#pragma once

#include "py/obj.h"
#include "py/oxhal.h"
#include "supervisor/shared/reload.h"

extern const ox_obj_type_t supervisor_run_reason_type;
extern const ox_obj_type_t supervisor_safe_mode_reason_type;

[[nodiscard]] ox_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason);
// None for the reasons that have no member (MANUAL, SAFEMODE_PY_ERROR).
[[nodiscard]] ox_obj_t supervisor_safe_mode_reason_obj(safe_mode_t reason);
