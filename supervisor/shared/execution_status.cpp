// What the board is running, as the status bar shows it, and the result
// record of the last run (see execution_status.h).
#include "supervisor/shared/execution_status.h"

#include <cstring>

#include "py/atexit.h"
#include "py/gc.h"
#include "py/obj.h"
#include "supervisor/shared/background_callback.h"

static const char *current_executing_filename;
static pyexec_result_t exec_result;

// The type name of the last run's exception: kept outside the collected
// heap, since the status is printed between runs too.
#define LAST_EXCEPTION_TYPE_TEXT (64)
static char last_exception_type[LAST_EXCEPTION_TYPE_TEXT];

void supervisor_set_executing_filename(const char *name) { current_executing_filename = name; }

const char *supervisor_executing_filename() { return current_executing_filename; }

pyexec_result_t *supervisor_exec_result() { return &exec_result; }

void supervisor_note_exec_result() {
    last_exception_type[0] = '\0';
    if (exec_result.exception != OX_OBJ_NULL) {
        const char *name = qstr_str(static_cast<qstr>(ox_obj_get_type(exec_result.exception)->name));
        size_t n = strnlen(name, LAST_EXCEPTION_TYPE_TEXT - 1);
        memcpy(last_exception_type, name, n);
        last_exception_type[n] = '\0';
    }
}

void supervisor_execution_status(const ox_print_t *print) {
    if (current_executing_filename != nullptr) {
        ox_print_str(print, current_executing_filename);
    } else if (exec_result.return_code == PYEXEC_UNHANDLED_EXCEPTION && exec_result.exception_line > 0 &&
               last_exception_type[0] != '\0') {
        ox_printf(print, "%d@%s %s", exec_result.exception_line, exec_result.exception_filename,
                  last_exception_type);
    } else {
        ox_print_str(print, "Done");
    }
}

void supervisor_gc_collect() {
    background_callback_gc_collect();
    atexit_gc_collect();
    if (exec_result.exception != OX_OBJ_NULL) {
        gc_collect_root(reinterpret_cast<void **>(&exec_result.exception), 1);
    }
}
