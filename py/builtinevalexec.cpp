// eval, exec and compile: source text (or a code object from compile) run
// or compiled with a chosen globals and locals dict.
#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Turns source text into a runnable top-level function and runs it with a chosen pair of dicts.
// compile() stops after the first half and wraps the function in a code object, which eval() and
// exec() accept in place of source. Both of those share one helper that settles the dicts first,
// then either reruns a code object or compiles and executes text in one go. Code objects print as
// a fixed text without details.
static void code_print(const ox_print_t *print, ox_obj_t, ox_print_kind_t) { ox_print_str(print, "<code>"); }

OX_DEFINE_CONST_OBJ_TYPE(ox_type_code, OX_QSTR_code, OX_TYPE_FLAG_NONE, print, code_print);

static ox_obj_t builtin_compile(size_t n_args, const ox_obj_t *args) {
    (void)n_args;  // flags and the rest are accepted and ignored
    size_t len;
    const char *text = ox_obj_str_get_data(args[0], &len);
    qstr filename = ox_obj_str_get_qstr(args[1]);
    qstr mode = ox_obj_str_get_qstr(args[2]);
    ox_parse_input_kind_t kind;
    if (mode == OX_QSTR_exec) {
        kind = OX_PARSE_FILE_INPUT;
    } else if (mode == OX_QSTR_eval) {
        kind = OX_PARSE_EVAL_INPUT;
    } else if (mode == OX_QSTR_single) {
        kind = OX_PARSE_SINGLE_INPUT;
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("bad compile mode"));
    }
    ox_lexer_t *lex = ox_lexer_new_from_str_len(filename, text, len, 0);
    ox_obj_code_t *code = ox_obj_malloc(ox_obj_code_t, &ox_type_code);
    // The field holds null while the compile below runs, so the new object has a defined value
    // even if compiling raises.
    code->module_fun = OX_OBJ_NULL;
    // Null for both dicts asks for the function itself instead of running it; run_code supplies
    // the dicts later.
    code->module_fun = ox_parse_compile_execute(lex, kind, nullptr, nullptr);
    return OX_OBJ_FROM_PTR(code);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_compile_obj, 3, 6, builtin_compile);

// Runs a compiled code object's function with globals and locals current.
// The function gets a module context of its own that uses globals, so the
// code object can run again with other dicts.
static ox_obj_t run_code(ox_obj_code_t *code, ox_obj_dict_t *globals, ox_obj_dict_t *locals) {
    ox_obj_t fun = code->module_fun;
    // Only a bytecode function has a context to swap; another kind of callable sees the dicts
    // solely through the push below.
    if (ox_obj_is_fun_bc(fun)) {
        auto fun_bc = static_cast<ox_obj_fun_bc_t *>(OX_OBJ_TO_PTR(fun));
        auto context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
        *context = *fun_bc->context;
        // Only the copy is changed, so whatever still holds the earlier context keeps its own
        // globals.
        context->module.globals = globals;
        fun_bc->context = context;
    }
    nlr_jump_callback_node_globals_locals_t node;
    ox_globals_locals_push(&node, globals, locals);
    ox_obj_t ret = ox_call_function_0(fun);
    ox_globals_locals_pop();
    return ret;
}

// Accepts a dict or an OrderedDict and raises TypeError for other objects, before any source is
// compiled or run.
static ox_obj_dict_t *dict_arg(ox_obj_t arg) {
    if (!ox_obj_is_dict_or_ordereddict(arg)) {
        ox_raise_TypeError(nullptr);
    }
    return static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(arg));
}

static ox_obj_t eval_exec_helper(size_t n_args, const ox_obj_t *args, ox_parse_input_kind_t kind) {
    ox_obj_dict_t *globals = OX_STATE_THREAD(dict_globals);
    ox_obj_dict_t *locals = OX_STATE_THREAD(dict_locals);
    // A lone globals dict serves as locals too, and None counts as not given. With (src, g) both
    // are g; with (src, None, d) globals stay the caller's and locals become d.
    if (n_args > 1 && args[1] != ox_const_none) {
        globals = locals = dict_arg(args[1]);
    }
    if (n_args > 2 && args[2] != ox_const_none) {
        locals = dict_arg(args[2]);
    }
    // A code object keeps the mode it was compiled with, so kind has no effect on this path.
    if (ox_obj_is_exact_type(args[0], &ox_type_code)) {
        return run_code(static_cast<ox_obj_code_t *>(OX_OBJ_TO_PTR(args[0])), globals, locals);
    }
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(args[0], &bufinfo, OX_BUFFER_READ);
    ox_lexer_t *lex =
        ox_lexer_new_from_str_len(OX_QSTR_TEXT_STRING, static_cast<const char *>(bufinfo.buf), bufinfo.len, 0);
    return ox_parse_compile_execute(lex, kind, globals, locals);
}

static ox_obj_t builtin_eval(size_t n_args, const ox_obj_t *args) {
    return eval_exec_helper(n_args, args, OX_PARSE_EVAL_INPUT);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_eval_obj, 1, 3, builtin_eval);

static ox_obj_t builtin_exec(size_t n_args, const ox_obj_t *args) {
    // The result is dropped, so exec() gives None even for a code object compiled in eval mode.
    eval_exec_helper(n_args, args, OX_PARSE_FILE_INPUT);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_exec_obj, 1, 3, builtin_exec);
