// The status bar: the terminal title, written with console writes switched
// off unless the console flag is set and a terminal is connected.
#include "supervisor/shared/status_bar.h"

#include "py/oxconfig.h"
#include "py/oxprint.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/execution_status.h"
#include "supervisor/shared/serial.h"

supervisor_status_bar_t shared_module_supervisor_status_bar_obj;

static bool suspended;
// A redraw is owed. It stays set while the bar is suspended and is cleared when an update really
// starts.
static bool forced_dirty;
static background_callback_t status_bar_background_cb;

// Lets supervisor_execution_status print straight to the serial channels, past the console output
// routine and its boot capture.
static void serial_print_strn(void *, const char *str, size_t len) { serial_write_substring(str, len); }
static const ox_print_t serial_print = {nullptr, serial_print_strn};

static void status_bar_background(void *data) {
    (void)data;
    // A request made with force_dirty false draws nothing by itself; it only queues this check.
    if (!suspended && forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init() {
    // The callback has to be filled in before the first request or resume queues it.
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    shared_module_supervisor_status_bar_obj.console = true;
    shared_module_supervisor_status_bar_obj.display = true;
    shared_module_supervisor_status_bar_obj.updated = false;
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_update() {
    if (suspended) {
        // The update is put off, not lost: the flag stays set, and supervisor_status_bar_resume
        // queues the callback that draws it.
        supervisor_status_bar_request_update(true);
        return;
    }
    // Cleared before the writing, so that a forced request made during it stays pending.
    forced_dirty = false;
    supervisor_status_bar_t *bar = &shared_module_supervisor_status_bar_obj;
    bar->updated = true;
    bool previous_console =
        serial_console_write_disable(!bar->console || !serial_connected());
    bool previous_display = serial_display_write_disable(!bar->display);
    serial_write(STATUS_BAR_TITLE_START "\xf0\x9f\x90\x8d");
    supervisor_execution_status(&serial_print);
    serial_write(" | " OX_FERNLIGHT_VERSION STATUS_BAR_TITLE_END);
    // Puts back the states found above rather than switching output on, since a caller may have
    // had it off.
    serial_console_write_disable(previous_console);
    serial_display_write_disable(previous_display);
}

void supervisor_status_bar_suspend() { suspended = true; }

void supervisor_status_bar_resume() {
    suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_clear() {
    // While suspended the clear is dropped, not postponed.
    if (!suspended) {
        serial_write(STATUS_BAR_TITLE_START STATUS_BAR_TITLE_END);
    }
}
