// The __future__ module: the features this VM always has.
#include "py/objmodule.h"

static const ox_rom_map_elem_t future_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR___future__)},
    {OX_ROM_QSTR(OX_QSTR_annotations), OX_ROM_TRUE},
};
OX_DEFINE_CONST_MODULE(ox_module_future, future_module_globals_table);
