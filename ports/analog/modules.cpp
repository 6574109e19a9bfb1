// The built-in modules that the board port adds to the core's own. The
// board's modules (board, microcontroller, digitalio, busio, time, rtc, os,
// storage, supervisor, usb_cdc, usb_hid, usb_midi, ...) join this table,
// in name order, as they are built.
#include "py/map.h"
#include "py/oxhal.h"

const ox_map_t ox_port_builtin_module_map = {1, 1, 1, 0, 0, nullptr};
