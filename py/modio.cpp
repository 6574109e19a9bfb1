// The io module: the file-system open and the in-memory file types
// StringIO and BytesIO.
#include "py/modio.h"

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objstringio.h"

static const ox_rom_map_elem_t io_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_io)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&ox_builtin_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_StringIO), OX_ROM_PTR(&ox_type_stringio)},
    {OX_ROM_QSTR(OX_QSTR_BytesIO), OX_ROM_PTR(&ox_type_bytesio)},
};
OX_DEFINE_CONST_MODULE(ox_module_io, io_module_globals_table);
