// The execution front end: the one wrapper through which every program
// runs (a file, a typed or pasted statement, a block from a host tool, an
// exit handler), and the two REPLs around it: the friendly REPL for people
// (line editor, history, auto-indent, completion, paste mode) and the raw
// REPL for host tools (no echo, 0x04 framing, raw paste with flow control).
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/parse.h"

// Exit codes. PYEXEC_FORCED_EXIT is a flag ORed with the SystemExit code.
#define PYEXEC_NORMAL_EXIT (0)
#define PYEXEC_UNHANDLED_EXCEPTION (1)
#define PYEXEC_KEYBOARD_INTERRUPT (128 + 2)
#define PYEXEC_ABORT (128 + 9)
#define PYEXEC_FORCED_EXIT (0x100)
#define PYEXEC_DEEP_SLEEP (0x400)
#define PYEXEC_RELOAD (0x800)

// Execution flags.
#define EXEC_FLAG_PRINT_EOF (0x001)
#define EXEC_FLAG_ALLOW_DEBUGGING (0x002)
#define EXEC_FLAG_IS_REPL (0x004)
#define EXEC_FLAG_SOURCE_IS_RAW_CODE (0x008)
#define EXEC_FLAG_SOURCE_IS_VSTR (0x010)
#define EXEC_FLAG_SOURCE_IS_FILENAME (0x020)
#define EXEC_FLAG_SOURCE_IS_READER (0x040)
#define EXEC_FLAG_NO_INTERRUPT (0x080)
#define EXEC_FLAG_SOURCE_IS_ATEXIT (0x100)

#define PYEXEC_EXCEPTION_FILENAME_LEN (32)

// How a file run by the supervisor ended.
struct pyexec_result_t {
    int return_code;
    ox_obj_t exception;  // the uncaught exception, or null
    int exception_line;  // of the innermost traceback entry; -1 when there is none
    char exception_filename[PYEXEC_EXCEPTION_FILENAME_LEN + 1];
};

enum pyexec_mode_kind_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
// Outlives every VM: a soft reboot returns to the REPL mode it left.
extern pyexec_mode_kind_t pyexec_mode_kind;

// An exit handler as the front end runs it: the callable and its stored
// arguments (n_pos positional, then n_kw key/value pairs).
struct pyexec_call_t {
    size_t n_pos;
    size_t n_kw;
    ox_obj_t func;
    const ox_obj_t *args;
};

// Runs source (by the SOURCE_IS flag: a vstr_t, a NUL-terminated file name,
// an ox_reader_t or a pyexec_call_t) and returns its exit code; fills
// result when given.
int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_exit_handler(const pyexec_call_t *call, pyexec_result_t *result);

// The REPLs: 0 when the user switched mode, PYEXEC_FORCED_EXIT for a soft
// reboot, or a run's exit code that has PYEXEC_FORCED_EXIT or PYEXEC_RELOAD.
int pyexec_friendly_repl();
int pyexec_raw_repl();

// Prints an exception with its traceback for the user. Printing runs the
// exception's own code (__str__), which may raise: whatever happens, this
// never raises, and a text that could not be printed ends in a fallback.
void pyexec_print_exception(const ox_print_t *print, ox_obj_t exc);
