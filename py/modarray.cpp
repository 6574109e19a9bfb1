// The array module: its name and the array type.
#include "py/objarray.h"
#include "py/objmodule.h"

static const ox_rom_map_elem_t array_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_array)},
    {OX_ROM_QSTR(OX_QSTR_array), OX_ROM_PTR(&ox_type_array)},
};
OX_DEFINE_CONST_MODULE(ox_module_array, array_module_globals_table);
