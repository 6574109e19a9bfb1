// The rainbowio module: colorwheel(pos) for LED effects.
#include "py/colorwheel.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"


// The position is read as a float, so integers and fractional positions are both accepted. The
// color comes back as an unsigned value and is turned into an integer object without passing
// through a signed type.
static ox_obj_t rainbowio_colorwheel(ox_obj_t pos) {
    return ox_obj_new_int_from_uint(colorwheel(ox_obj_get_float(pos)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const ox_rom_map_elem_t rainbowio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rainbowio)},
    OX_MODULE_MEMBER(OX_QSTR_colorwheel, rainbowio_colorwheel_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_rainbowio, rainbowio_module_globals_table);
