// The supervisor's own file calls (boot_out.txt, settings.toml, the USB
// host's files): FAT files on a volume, without Python objects, with a
// modification time of the caller's choosing.
#include "supervisor/shared/filesystem.h"

FRESULT supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags, uint64_t mtime_ns,
                                 supervisor_vfs_file_t *file) {
    if (vfs == nullptr) {
        return FR_INVALID_DRIVE;
    }
    *file = {};
    if (mtime_ns != 0) {
        file->fattime = fattime_from_ns(mtime_ns);
        override_fattime(file->fattime);
    }
    uint8_t mode = flags & (FA_READ | FA_WRITE);
    if (flags & SUPERVISOR_FS_OPEN_TRUNCATE) {
        mode |= FA_CREATE_ALWAYS;
    } else if (flags & SUPERVISOR_FS_OPEN_CREATE) {
        mode |= FA_OPEN_ALWAYS;
    }
    FRESULT res = f_open(&vfs->fatfs, &file->file, path, mode);
    override_fattime(0);
    vfs->blockdev.pending_exception = OX_OBJ_NULL;
    if (res == FR_OK) {
        file->open = true;
    }
    return res;
}

FRESULT supervisor_vfs_close_file(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return FR_OK;
    }
    // The entry written at the close gets the time stamp asked for at open.
    override_fattime(file->fattime);
    FRESULT res = f_close(&file->file);
    override_fattime(0);
    file->open = false;
    return res;
}

FRESULT supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, uint32_t len, uint32_t *bytes_read) {
    *bytes_read = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    unsigned n = 0;
    FRESULT res = f_read(&file->file, buf, len, &n);
    *bytes_read = n;
    return res;
}

FRESULT supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, uint32_t len, uint32_t *bytes_written) {
    *bytes_written = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    unsigned n = 0;
    FRESULT res = f_write(&file->file, buf, len, &n);
    *bytes_written = n;
    return res;
}

FRESULT supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset) {
    if (!file->open) {
        return FR_INT_ERR;
    }
    return f_lseek(&file->file, offset);
}

uint32_t supervisor_vfs_file_size(const supervisor_vfs_file_t *file) { return file->open ? f_size(&file->file) : 0; }
