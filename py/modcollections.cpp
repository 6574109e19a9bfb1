// The collections module: deque, namedtuple and OrderedDict.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Fixed name-to-object table that becomes the globals of the collections module; the types and the
// namedtuple function it points to are defined elsewhere, so nothing is built here.
static const ox_rom_map_elem_t collections_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_collections)},
    {OX_ROM_QSTR(OX_QSTR_deque), OX_ROM_PTR(&ox_type_deque)},
    {OX_ROM_QSTR(OX_QSTR_namedtuple), OX_ROM_PTR(&ox_collections_namedtuple_obj)},
    {OX_ROM_QSTR(OX_QSTR_OrderedDict), OX_ROM_PTR(&ox_type_ordereddict)},
};
OX_DEFINE_CONST_MODULE(ox_module_collections, collections_module_globals_table);
