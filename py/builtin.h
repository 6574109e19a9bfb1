// The built-in functions that other parts of the VM reach directly: import,
// eval/exec/compile and help, the input line hook, the code objects that
// compile() makes, and the adaptor for built-ins that share one worker.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

// __import__(name, globals=None, locals=None, fromlist=None, level=0).
ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args);
extern const struct ox_obj_fun_builtin_var_t ox_builtin___import___obj;
// open(), defined with the file system (extmod/vfs.cpp); io.open is the
// same function.
extern const struct ox_obj_fun_builtin_var_t ox_builtin_open_obj;

extern const struct ox_obj_fun_builtin_var_t ox_builtin_compile_obj;
extern const struct ox_obj_fun_builtin_var_t ox_builtin_eval_obj;
extern const struct ox_obj_fun_builtin_var_t ox_builtin_exec_obj;
extern const struct ox_obj_fun_builtin_var_t ox_builtin_help_obj;

// The result of compile(): the compiled top-level function of the source.
struct ox_obj_code_t {
    ox_obj_base_t base;
    ox_obj_t module_fun;
};
extern const ox_obj_type_t ox_type_code;

// The line editor that input() reads with: fills line (without the line
// end) and returns 0 for Enter, or the control character that ended the
// read (3 for Ctrl-C, 4 for Ctrl-D). The REPL installs it; null restores
// the plain reader, which takes bytes from the console until a line end
// and treats the end of input as Ctrl-D.
typedef int (*ox_readline_fun_t)(vstr_t *line, const char *prompt);
void ox_builtin_input_set_readline(ox_readline_fun_t readline);

#define OX_CHAR_CTRL_C (3)
#define OX_CHAR_CTRL_D (4)

// A keyword-taking built-in that passes its arguments on to Worker with
// one fixed Mode. Built-ins that differ only in the mode they give a shared
// worker (max and min; print_exception and format_exception) are each one
// of these instead of a wrapper function of their own:
//   OX_DEFINE_CONST_FUN_OBJ_KW(max_obj, 1, (ox_builtin_kw_with_mode<min_max, OX_BINARY_OP_MORE>));
template <auto Worker, auto Mode>
ox_obj_t ox_builtin_kw_with_mode(size_t n_args, const ox_obj_t *args, struct ox_map_t *kwargs) {
    return Worker(n_args, args, kwargs, Mode);
}
