// The built-in modules that the board port adds to the core's own. The
// board's modules (board, microcontroller, digitalio, busio, time, rtc, os,
// storage, supervisor, usb_cdc, usb_hid, usb_midi, ...) join this table,
// in name order, as they are built.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/oxhal.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/supervisor/__init__.h"

static const ox_rom_map_elem_t port_builtin_module_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_board, board_module),
    OX_MODULE_MEMBER(OX_QSTR_microcontroller, microcontroller_module),
    OX_MODULE_MEMBER(OX_QSTR_supervisor, supervisor_module),
};

const ox_map_t ox_port_builtin_module_map = {1, 1, 1, OX_ARRAY_SIZE(port_builtin_module_table),
                                             OX_ARRAY_SIZE(port_builtin_module_table),
                                             const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(
                                                 port_builtin_module_table))};
