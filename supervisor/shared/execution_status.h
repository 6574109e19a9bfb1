// What the board is running, for the status bar: the file that runs (or
// "REPL"), or how the last run ended.
#pragma once

#include "py/oxprint.h"

// The name of the file now running, "REPL", or null.
void supervisor_set_executing_filename(const char *name);
[[nodiscard]] const char *supervisor_executing_filename();

// Prints the short status: the running file's name, else "LINE@FILE TYPE"
// of the exception that ended the last run, else "Done".
void supervisor_execution_status(const ox_print_t *print);

// The exception that ended the last run (line, file and type name; a line
// of 0 means none).
void supervisor_set_last_exception(int line, const char *file, const char *type_name);
