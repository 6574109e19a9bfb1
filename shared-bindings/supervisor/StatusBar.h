// supervisor.status_bar: whether the terminal title shows the board's
// status (this board has no display).
#pragma once

#include "py/obj.h"

struct supervisor_status_bar_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t supervisor_status_bar_type;
extern const supervisor_status_bar_obj_t supervisor_status_bar_obj;
