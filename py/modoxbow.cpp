// The oxbow module: const(), which returns its argument (the compiler folds
// const(...) in module-level assignments itself).
#include "py/objfun.h"
#include "py/objmodule.h"

static const ox_rom_map_elem_t oxbow_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_oxbow)},
    {OX_ROM_QSTR(OX_QSTR_const), OX_ROM_PTR(&ox_identity_obj)},
};
static OX_DEFINE_CONST_DICT(oxbow_module_globals, oxbow_module_globals_table);

const ox_obj_module_t ox_module_oxbow = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&oxbow_module_globals)};
