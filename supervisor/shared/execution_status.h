// What the board is running, for the status bar: the file that runs (or
// "REPL"), or how the last run ended; and the result record of the last
// file the supervisor ran, whose exception is a collector root while a VM
// exists.
#pragma once

#include "py/oxprint.h"
#include "shared/runtime/pyexec.h"

// The name of the file now running, "REPL", or null.
void supervisor_set_executing_filename(const char *name);
[[nodiscard]] const char *supervisor_executing_filename();

// The result of the last file run by the supervisor (boot.py, code.py,
// safemode.py, repl.py).
[[nodiscard]] pyexec_result_t *supervisor_exec_result();
// Keeps what the status shows of the result's exception (its type's name),
// since the exception itself goes with the VM.
void supervisor_note_exec_result();

// Prints the short status: the running file's name, else "LINE@FILE TYPE"
// of the exception that ended the last run, else "Done".
void supervisor_execution_status(const ox_print_t *print);

// The supervisor's roots outside the VM state: the last run's exception,
// the exit handlers, the data of queued background callbacks.
void supervisor_gc_collect();
