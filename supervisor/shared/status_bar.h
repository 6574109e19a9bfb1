// The status bar: a terminal-title escape sequence that shows what the
// board is running (the snake, the execution status, the version).
#pragma once

#include <cstdint>

// Flags of the supervisor.status_bar object: where the title goes.
struct supervisor_status_bar_t {
    bool console;
    bool display;
    bool updated;
};
extern supervisor_status_bar_t shared_module_supervisor_status_bar_obj;

void supervisor_status_bar_init();
// Writes the title now (while suspended: only asks for a later update).
void supervisor_status_bar_update();
// Queues an update for the background queue; force_dirty makes it happen
// even if nothing changed.
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
// Writes an empty title (unless suspended).
void supervisor_status_bar_clear();

// The bytes that open and close a title.
#define STATUS_BAR_TITLE_START "\x1b]0;"
#define STATUS_BAR_TITLE_END "\x1b\\"
