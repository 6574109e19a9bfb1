// The file operations that import needs from the port: what a path names
// and a reader over a file's bytes. The port registers its table at start
// (the board's file system, or the host's files for the bare VM); with
// none registered, imports find no files.
#pragma once

#include "py/reader.h"

enum ox_import_stat_t {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
};

struct ox_port_file_t {
    // What path (zero-terminated, '/'-separated) names.
    ox_import_stat_t (*stat)(const char *path);
    // Fills reader with a reader over the file at path (closed by whoever
    // consumes it); raises OSError when the file can't be opened.
    void (*open_reader)(const char *path, ox_reader_t *reader);
};

// Installs the table (a constant record that outlives its use); null
// removes it.
void ox_port_file_register(const ox_port_file_t *file_ops);
const ox_port_file_t *ox_port_file_get();
