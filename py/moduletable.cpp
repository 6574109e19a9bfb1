// The two tables of modules built into the firmware, and their lookup.
//
// Each table holds one line per module in its fixed order. A module that is
// not part of this build keeps its place as a commented line; adding it is
// replacing that line with its entry. Modules of the board (board, busio,
// microcontroller, ...) belong to the board port, which lists them in its
// own table (ox_port_builtin_module_map, py/oxhal.h).
#include "py/map.h"
#include "py/objmodule.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"

#include "py/moderrno.h"
#include "py/modio.h"
#include "py/modjson.h"
#include "py/modmsgpack.h"
#include "py/modrtc.h"
#include "py/modstruct.h"
#include "py/modtime.h"
#include "py/objarray.h"

// Modules defined outside py/: the file-system modules over the VFS
// (extmod/modos.cpp, extmod/modstorage.cpp), which the bare VM offers too.
extern const ox_obj_module_t ox_module_os;
extern const ox_obj_module_t ox_module_storage;

// __main__ is the module whose globals are the VM state's main dict.
static const ox_obj_module_t module_main = {{&ox_type_module}, &ox_state_ctx.vm.dict_main};

// Modules that files on sys.path can never shadow.
static const ox_rom_map_elem_t builtin_module_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_aesio, ox_module_aesio),
    OX_MODULE_MEMBER(OX_QSTR_atexit, ox_module_atexit),
    // bitbangio
    // board
    OX_MODULE_MEMBER(OX_QSTR_builtins, ox_module_builtins),
    // busio
    OX_MODULE_MEMBER(OX_QSTR_codeop, ox_module_codeop),
    // digitalio
    OX_MODULE_MEMBER(OX_QSTR_gc, ox_module_gc),
    OX_MODULE_MEMBER(OX_QSTR_getpass, ox_module_getpass),
    OX_MODULE_MEMBER(OX_QSTR_locale, ox_module_locale),
    OX_MODULE_MEMBER(OX_QSTR_math, ox_module_math),
    // microcontroller
    OX_MODULE_MEMBER(OX_QSTR_oxbow, ox_module_oxbow),
    OX_MODULE_MEMBER(OX_QSTR_msgpack, msgpack_module),
    // onewireio
    OX_MODULE_MEMBER(OX_QSTR_os, ox_module_os),
    OX_MODULE_MEMBER(OX_QSTR_rainbowio, ox_module_rainbowio),
    OX_MODULE_MEMBER(OX_QSTR_random, ox_module_random),
    OX_MODULE_MEMBER(OX_QSTR_rtc, ox_module_rtc),
    OX_MODULE_MEMBER(OX_QSTR_storage, ox_module_storage),
    OX_MODULE_MEMBER(OX_QSTR_struct, ox_module_struct),
    // supervisor
    OX_MODULE_MEMBER(OX_QSTR_sys, ox_module_sys),
    OX_MODULE_MEMBER(OX_QSTR_time, ox_module_time),
    // touchio
    OX_MODULE_MEMBER(OX_QSTR_traceback, ox_module_traceback),
    // ulab
    // ulab.numpy
    // ulab.numpy.fft
    // ulab.numpy.linalg
    // ulab.scipy
    // ulab.scipy.linalg
    // ulab.scipy.optimize
    // ulab.scipy.signal
    // ulab.scipy.special
    // ulab.utils
    // usb_cdc
    // usb_hid
    // usb_midi
    OX_MODULE_MEMBER(OX_QSTR_warnings, ox_module_warnings),
    OX_MODULE_MEMBER(OX_QSTR_zlib, ox_module_zlib),
    // _asyncio
    OX_MODULE_MEMBER(OX_QSTR___future__, ox_module_future),
    OX_MODULE_MEMBER(OX_QSTR___main__, module_main),
};

// Modules used only when no file or package of the name is found.
static const ox_rom_map_elem_t builtin_extensible_module_table[] = {
    OX_MODULE_MEMBER(OX_QSTR_array, ox_module_array),
    OX_MODULE_MEMBER(OX_QSTR_binascii, ox_module_binascii),
    OX_MODULE_MEMBER(OX_QSTR_collections, ox_module_collections),
    OX_MODULE_MEMBER(OX_QSTR_errno, ox_module_errno),
    OX_MODULE_MEMBER(OX_QSTR_io, ox_module_io),
    OX_MODULE_MEMBER(OX_QSTR_json, ox_module_json),
    OX_MODULE_MEMBER(OX_QSTR_re, ox_module_re),
    // select
};

OX_DEFINE_CONST_MAP(ox_builtin_module_map, builtin_module_table);
OX_DEFINE_CONST_MAP(ox_builtin_extensible_module_map, builtin_extensible_module_table);

ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible) {
    const ox_map_t *table = extensible ? &ox_builtin_extensible_module_map : &ox_builtin_module_map;
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(table), OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    if (elem == nullptr && !extensible) {
        elem = ox_map_lookup(const_cast<ox_map_t *>(&ox_port_builtin_module_map), OX_OBJ_NEW_QSTR(module_name),
                             OX_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        // usys is another name for sys, used when neither table has it.
        if (!extensible && module_name == OX_QSTR_usys) {
            return OX_OBJ_FROM_PTR(&ox_module_sys);
        }
        return OX_OBJ_NULL;
    }
    // A module with an __init__ member sets itself up on each import.
    ox_obj_t module = elem->value;
    ox_map_elem_t *init = ox_map_lookup(&ox_obj_module_get_globals(module)->map, OX_OBJ_NEW_QSTR(OX_QSTR___init__),
                                        OX_MAP_LOOKUP);
    if (init != nullptr) {
        ox_call_function_0(init->value);
    }
    return module;
}
