// The settings file on the drive (see settings_file.h).
#include "supervisor/shared/settings_file.h"

bool settings_file_open(settings_file_t *file) {
    // Equal values mean an empty chunk, so the first settings_file_next reads from the drive.
    file->pos = file->len = 0;
    return supervisor_vfs_open_file(filesystem_ferndrive(), "/settings.toml", SUPERVISOR_FS_OPEN_READ, 0,
                                    &file->file) == SUPERVISOR_FS_OK;
}

int settings_file_next(void *data) {
    auto *file = static_cast<settings_file_t *>(data);
    if (file->pos == file->len) {
        uint32_t n = 0;
        if (supervisor_vfs_read_file(&file->file, file->chunk, SETTINGS_FILE_CHUNK, &n) != SUPERVISOR_FS_OK ||
            n == 0) {
            // pos and len stay equal here, so another call tries the read again instead of running
            // past the chunk. settings_scan makes such a call after skipping a last line without a
            // newline.
            return -1;
        }
        file->pos = 0;
        file->len = n;
    }
    return file->chunk[file->pos++];
}

void settings_file_close(settings_file_t *file) { (void)supervisor_vfs_close_file(&file->file); }
