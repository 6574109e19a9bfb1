// The codeop module: compile_command, which answers None while the text
// needs more lines (the REPL's own test) and otherwise compiles it.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/repl.h"
#include "py/runtime.h"


namespace {

// compile_command(source, filename="<input>", symbol="single").
ox_obj_t codeop_compile_command(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // These indices pick entries out of vals, so their order must match the rows of allowed_args;
    // a new argument needs both, in the same position.
    enum { ARG_source, ARG_filename, ARG_symbol };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_source, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_filename, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_TEXT_INPUT)}},
        {OX_QSTR_symbol, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_single)}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // Only source is type-checked here, before its text is handed to the REPL test. The filename
    // and symbol go on unchecked, and while the text is incomplete they are not looked at at all.
    ox_obj_t source = ox_arg_validate_type_string(vals[ARG_source].u_obj, OX_QSTR_source);
    if (ox_repl_continue_with_input(ox_obj_str_get_str(source))) {
        return ox_const_none;
    }
    // The order is the positional order compile takes: source, filename, then symbol as its mode.
    // Whatever compile raises passes straight to the caller.
    ox_obj_t compile_args[3] = {source, vals[ARG_filename].u_obj, vals[ARG_symbol].u_obj};
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin_compile_obj), 3, 0, compile_args);
}
OX_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 1, codeop_compile_command);

}  // namespace

static const ox_rom_map_elem_t codeop_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_codeop)},
    OX_MODULE_MEMBER(OX_QSTR_compile_command, codeop_compile_command_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_codeop, codeop_module_globals_table);
