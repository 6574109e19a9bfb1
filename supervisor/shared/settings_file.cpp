// The settings file on the drive (see settings_file.h). Until the drive's
// file calls exist there is no file: every look-up answers "no file".
#include "supervisor/shared/settings_file.h"

bool settings_file_open(settings_file_t *file) {
    file->handle = nullptr;
    file->pos = file->len = 0;
    return false;
}

int settings_file_next(void *file) {
    (void)file;
    return -1;
}

void settings_file_close(settings_file_t *file) { (void)file; }
