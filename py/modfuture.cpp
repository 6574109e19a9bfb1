// The __future__ module: the features this VM always has.
#include "py/objmodule.h"

static const ox_rom_map_elem_t future_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR___future__)},
    {OX_ROM_QSTR(OX_QSTR_annotations), OX_ROM_TRUE},
};
static OX_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);

const ox_obj_module_t ox_module_future = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&future_module_globals)};
