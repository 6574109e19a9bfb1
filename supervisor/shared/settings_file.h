// The settings file as a byte source: /settings.toml on the drive, read
// through the supervisor's own file calls in small chunks (no heap).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/nlr.h"
#include "supervisor/shared/filesystem.h"

#define SETTINGS_FILE_CHUNK (64)

struct settings_file_t {
    // Closes the file when a raise crosses the look-up (a value read into a
    // vstr can run out of heap).
    nlr_jump_callback_node_t on_raise;
    supervisor_vfs_file_t file;
    uint8_t chunk[SETTINGS_FILE_CHUNK];
    uint32_t pos;
    uint32_t len;
};

// False when there is no drive or no file.
[[nodiscard]] bool settings_file_open(settings_file_t *file);
// The next byte, or -1 at the end (or on a read error).
int settings_file_next(void *file);
void settings_file_close(settings_file_t *file);
