// The locale module: getlocale() reports the language of the firmware's
// message texts and the one encoding it uses.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"


namespace {

// The language the message texts of this build are written in.
constexpr char messages_language_tag[] = "en_US";

ox_obj_t locale_getlocale() {
    ox_obj_t items[2] = {ox_obj_new_str(messages_language_tag, sizeof(messages_language_tag) - 1),
                         ox_obj_new_str("utf-8", 5)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

}  // namespace

static const ox_rom_map_elem_t locale_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_locale)},
    OX_MODULE_MEMBER(OX_QSTR_getlocale, locale_getlocale_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_locale, locale_module_globals_table);
