// The board module: the names of the board's pins, in the order that
// printing relies on (the ports' pins before the aliases). Each board
// defines the table.
#pragma once

#include "py/objdict.h"
#include "py/objmodule.h"

extern const ox_obj_dict_t board_module_globals;
extern const ox_obj_module_t board_module;

struct mcu_pin_obj_t;
// The pin of the board's status LED (lit when driven low), or null.
extern const mcu_pin_obj_t *const board_status_led_pin;
