// The oxbow module: const(), which returns its argument (the compiler folds
// const(...) in module-level assignments itself).
#include "py/objfun.h"
#include "py/objmodule.h"

static const ox_rom_map_elem_t oxbow_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_oxbow)},
    OX_MODULE_MEMBER(OX_QSTR_const, ox_identity_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_oxbow, oxbow_module_globals_table);
