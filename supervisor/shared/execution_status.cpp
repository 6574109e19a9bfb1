// What the board is running, as the status bar shows it.
#include "supervisor/shared/execution_status.h"

#include <cstring>

static const char *current_executing_filename;

// The last run's exception: kept outside the collected heap, since the
// status is printed between runs too.
#define LAST_EXCEPTION_TEXT (64)
static int last_exception_line;
static char last_exception_file[LAST_EXCEPTION_TEXT];
static char last_exception_type[LAST_EXCEPTION_TEXT];

static void copy_text(char *dest, const char *src) {
    size_t n = src != nullptr ? strnlen(src, LAST_EXCEPTION_TEXT - 1) : 0;
    memcpy(dest, src != nullptr ? src : "", n);
    dest[n] = '\0';
}

void supervisor_set_executing_filename(const char *name) { current_executing_filename = name; }

const char *supervisor_executing_filename() { return current_executing_filename; }

void supervisor_set_last_exception(int line, const char *file, const char *type_name) {
    last_exception_line = line;
    copy_text(last_exception_file, file);
    copy_text(last_exception_type, type_name);
}

void supervisor_execution_status(const ox_print_t *print) {
    if (current_executing_filename != nullptr) {
        ox_print_str(print, current_executing_filename);
    } else if (last_exception_line > 0) {
        ox_printf(print, "%d@%s %s", last_exception_line, last_exception_file, last_exception_type);
    } else {
        ox_print_str(print, "Done");
    }
}
