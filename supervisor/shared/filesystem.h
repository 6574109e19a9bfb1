// The board's file system: the FERNDRIVE volume in the internal flash
// (mounted, or made with its default entries on a blank drive), its place
// in each VM's mount table, the write access between the USB host and
// Python, and the supervisor's own file calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extmod/vfs_fat.h"
#include "py/oxhal.h"

// Mounts FERNDRIVE, or makes it afresh: on a drive without a file system
// when create_allowed or force_create, on any drive when force_create.
// False when there is no volume afterwards.
[[nodiscard]] bool filesystem_init(bool create_allowed, bool force_create);
// The flash's flush: the drive's data is in the flash already.
void filesystem_flush();
[[nodiscard]] bool filesystem_present();
// fs_user_mount_t *filesystem_ferndrive() is in py/oxhal.h.

// Each VM's mount table starts with FERNDRIVE at "/" and "/" as the
// current directory (when the volume is present); at the end of the VM the
// volumes its program mounted are unmounted.
void filesystem_vm_start();
void filesystem_vm_stop();

// The volume that serves path and, in *path_under_mount, the path on it;
// null when no volume does.
[[nodiscard]] fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount);

// Write access of FERNDRIVE (see extmod/vfs_fat.h for the flags).
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);

// ---- The supervisor's file calls ------------------------------------------------------

enum : uint8_t {
    SUPERVISOR_FS_OPEN_READ = 0x01,
    SUPERVISOR_FS_OPEN_WRITE = 0x02,
    SUPERVISOR_FS_OPEN_CREATE = 0x04,
    SUPERVISOR_FS_OPEN_TRUNCATE = 0x08,
};

// Results are FAT results.
#define SUPERVISOR_FS_OK FR_OK
#define SUPERVISOR_FS_NO_FILE FR_NO_FILE
#define SUPERVISOR_FS_NO_PATH FR_NO_PATH
#define SUPERVISOR_FS_EXIST FR_EXIST
#define SUPERVISOR_FS_IO FR_INT_ERR
#define SUPERVISOR_FS_NO_SPACE FR_DENIED
#define SUPERVISOR_FS_WRITE_PROTECTED FR_WRITE_PROTECTED

// A file the supervisor has open: fattime is the time stamp its entry gets
// (0: the clock's).
struct supervisor_vfs_file_t {
    bool open;
    uint32_t fattime;
    FIL file;
};

// Opens path on vfs (null: no volume, FR_INVALID_DRIVE); mtime_ns, when
// not 0, is the modification time the file gets (nanoseconds since 1970).
[[nodiscard]] FRESULT supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags, uint64_t mtime_ns,
                                               supervisor_vfs_file_t *file);
[[nodiscard]] FRESULT supervisor_vfs_close_file(supervisor_vfs_file_t *file);
[[nodiscard]] FRESULT supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, uint32_t len, uint32_t *bytes_read);
[[nodiscard]] FRESULT supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, uint32_t len,
                                                uint32_t *bytes_written);
[[nodiscard]] FRESULT supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset);
// The size of an open file, 0 when it is not open.
[[nodiscard]] uint32_t supervisor_vfs_file_size(const supervisor_vfs_file_t *file);
