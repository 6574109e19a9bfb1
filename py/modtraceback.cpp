// The traceback module: print_exception and format_exception, which print
// an exception with its chain and traceback to a stream, the console or a
// string.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// Prints an exception with its chain and traceback, either to a stream or into a string. The
// arguments are parsed first, then an output is chosen and the exception is checked. To honour a
// caller's traceback or leave out the chain, the code temporarily changes the exception object
// itself, prints it, and puts the saved fields back whether or not printing raised. Checks that
// can raise must therefore stay ahead of the first change.
static ox_obj_t traceback_print_or_format(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args, bool is_format) {
    enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_EMPTY, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = nullptr}},
        {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = nullptr}},
        {OX_QSTR_tb, OX_ARG_OBJ, {.u_obj = nullptr}},
        {OX_QSTR_limit, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_file, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_chain, OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);

    ox_obj_t exc = args[ARG_exc].u_obj;
    ox_obj_t value = args[ARG_value].u_obj;
    ox_obj_t tb = args[ARG_tb].u_obj;
    // An omitted argument is OX_OBJ_NULL, which is distinct from None, so a value passed with
    // tb=None counts as both supplied.
    if ((value == OX_OBJ_NULL) != (tb == OX_OBJ_NULL)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Supply both or neither of %q and %q"),
                          static_cast<qstr>(OX_QSTR_value), static_cast<qstr>(OX_QSTR_tb));
    }
    if (value != OX_OBJ_NULL) {
        // From here on the first argument is ignored; the type check below sees only value.
        exc = value;
    }

    ox_print_t print = ox_plat_print;
    vstr_t vstr;
    ox_obj_t file = args[ARG_file].u_obj;
    if (is_format) {
        if (file != ox_const_none) {
            // The formatting variant shares the argument table, so file is accepted by the parser
            // and has to be refused here. An explicit file=None passes.
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unexpected keyword argument '%q'"),
                              static_cast<qstr>(OX_QSTR_file));
        }
        vstr_init_print(&vstr, 16, &print);
    } else if (file != ox_const_none) {
        // Output goes to the given stream, which must be writable.
        ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
        print = ox_stream_printer(file);
    }

    if (!ox_obj_is_exception_instance(exc)) {
        ox_raise_TypeError(OX_ERROR_TEXT("invalid exception"));
    }
    ox_obj_t limit_obj = args[ARG_limit].u_obj;
    // None and an explicit 0 both become 0 here, so the code below looks at limit_obj again to
    // tell them apart.
    ox_int_t limit = limit_obj == ox_const_none ? 0 : ox_obj_get_int(limit_obj);

    ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
    ox_obj_traceback_t *saved_traceback = native->traceback;
    ox_obj_exception_t *saved_context = native->context;
    ox_obj_exception_t *saved_cause = native->cause;
    if (tb != OX_OBJ_NULL) {
        // A given traceback is shown unless an explicit limit of 0 asks for
        // no entries at all.
        if (tb != ox_const_none && (limit_obj == ox_const_none || limit != 0)) {
            // With tb given, limit=None or limit=5 reaches this check, while limit=0 takes the
            // other branch, where tb's type is not examined. Raising here needs no restore because
            // no field has changed yet.
            if (!ox_obj_is_exact_type(tb, &ox_type_traceback)) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q, not %q"),
                                  static_cast<qstr>(OX_QSTR_tb), static_cast<qstr>(OX_QSTR_traceback),
                                  static_cast<qstr>(ox_obj_get_type(tb)->name));
            }
            native->traceback = static_cast<ox_obj_traceback_t *>(OX_OBJ_TO_PTR(tb));
        } else {
            native->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
        }
    }
    if (!args[ARG_chain].u_bool) {
        // Both links are cleared, so neither an explicit cause nor an implicit context is left to
        // follow.
        native->cause = nullptr;
        native->context = nullptr;
    }

    nlr_buf_t nlr;
    // Printing can raise, for example when a stream write fails. Without this handler the
    // exception would keep the substituted traceback and the cleared links.
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_exception_with_limit(&print, exc, limit);
        nlr_pop();
    } else {
        native->traceback = saved_traceback;
        native->context = saved_context;
        native->cause = saved_cause;
        // The same exception is raised again once the fields are back, so the caller sees the
        // original failure.
        nlr_jump(nlr.ret_val);
    }
    native->traceback = saved_traceback;
    native->context = saved_context;
    native->cause = saved_cause;

    if (is_format) {
        // The whole text becomes one string in a one-element list, not one element per line.
        ox_obj_t text = ox_obj_new_str_from_vstr(&vstr);
        return ox_obj_new_list(1, &text);
    }
    return ox_const_none;
}

// The template argument fixes is_format, giving each entry point its own function over the shared
// body.
static OX_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1,
                                  (ox_builtin_kw_with_mode<traceback_print_or_format, true>));
static OX_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1,
                                  (ox_builtin_kw_with_mode<traceback_print_or_format, false>));

static const ox_rom_map_elem_t traceback_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_traceback)},
    {OX_ROM_QSTR(OX_QSTR_format_exception), OX_ROM_PTR(&traceback_format_exception_obj)},
    {OX_ROM_QSTR(OX_QSTR_print_exception), OX_ROM_PTR(&traceback_print_exception_obj)},
};
OX_DEFINE_CONST_MODULE(ox_module_traceback, traceback_module_globals_table);
