// microcontroller.RunMode: what the next reset starts.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/__init__.h"

extern const ox_obj_type_t mcu_runmode_type;
// The chip layer's number of a member; false when obj is no member.
[[nodiscard]] bool mcu_runmode_from_obj(ox_obj_t obj, mcu_runmode_t *out);
