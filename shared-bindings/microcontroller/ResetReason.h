// microcontroller.ResetReason: why the processor last started.
#pragma once

#include "py/obj.h"

extern const ox_obj_type_t mcu_reset_reason_type;
// The member for a reason number (an mcu_reset_reason_t).
ox_obj_t mcu_reset_reason_obj(int reason);
