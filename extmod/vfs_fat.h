// The FAT file-system object (Python type VfsFat) over lib/fat, its file
// objects, the FAT result to errno table, the write arbitration between the
// USB host and Python, and FAT time stamps.
#pragma once

#include <cstdint>

#include "extmod/vfs.h"
#include "extmod/vfs_blockdev.h"
#include "lib/fat/fat.h"
#include "py/gc.h"
#include "py/obj.h"

// A FAT volume: the block device, the FAT volume state (whose drive handle
// is this record) and the number of write locks held by open files.
struct fs_user_mount_t {
    ox_obj_base_t base;
    ox_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

extern const ox_obj_type_t ox_fat_vfs_type;   // VfsFat
extern const ox_obj_type_t ox_type_vfs_fat_fileio;   // FileIO: raw bytes
extern const ox_obj_type_t ox_type_vfs_fat_textio;   // TextIOWrapper: text

// ---- Errors ----------------------------------------------------------------------------

// The errno of a FAT result (fresult_to_errno_table).
[[nodiscard]] int fat_vfs_errno(FRESULT res);
// Raises what a FAT call on vfs left: the exception of a Python block
// device first, else OSError with the errno of res; nothing for FR_OK.
void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res);
// fat_vfs_check for a call on path: when nothing was found there because a
// component on the way (or, with whole, the path itself) is a file, the
// error is ENOTDIR, not ENOENT.
void fat_vfs_check_path(fs_user_mount_t *vfs, FRESULT res, const char *path, bool whole = false);
// Whether a component on the way to path (with whole: or path itself)
// names a file.
[[nodiscard]] bool fat_vfs_blocked_by_file(fs_user_mount_t *vfs, const char *path, bool whole);

// Runs op (a FAT call) and, when files that are open refuse it
// (FR_LOCKED: a file open for writing, removed, emptied or replaced while
// open; FR_TOO_MANY_OPEN_FILES), collects the heap and runs it once more:
// a file dropped without close holds its place until its finaliser
// closes it, where the same program under CPython would find it closed.
template <typename Op>
FRESULT fat_vfs_retry_after_collect(Op op) {
    FRESULT res = op();
    if ((res == FR_LOCKED || res == FR_TOO_MANY_OPEN_FILES) && gc_alloc_possible()) {
        gc_collect();
        res = op();
    }
    return res;
}

// ---- The object ------------------------------------------------------------------------

// Sets up a VfsFat object over a Python block device and mounts it
// (NO_FILESYSTEM when the device holds none).
ox_obj_t fat_vfs_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
// obj.mount(readonly, mkfs): write access for USB := readonly; a device
// without a file system is formatted when mkfs is true, else OSError.
void fat_vfs_mount(fs_user_mount_t *vfs, bool readonly, bool mkfs);
// What path names on vfs (the VFS protocol of the type).
ox_import_stat_t fat_vfs_import_stat(void *vfs, const char *path);
// open(path, mode) on vfs; name is what OSError names on failure.
ox_obj_t fat_vfs_open(fs_user_mount_t *vfs, ox_obj_t path, ox_obj_t mode, ox_obj_t name);
// stat(path) as a 10-tuple; with no collected heap a failure gives None.
ox_obj_t fat_vfs_stat(fs_user_mount_t *vfs, const char *path);

// Formats vfs's drive as FERNDRIVE (any FAT type, clusters chosen by size)
// with its default entries: the label, ".fseventsd/no_log",
// ".metadata_never_index", ".Trashes", ".Trash-1000", an empty
// "settings.toml", "code.py" printing Hello World! and an empty "lib".
// The format, the label and the two directories must succeed; failures to
// write the other files are ignored.
[[nodiscard]] FRESULT fat_vfs_make_default_drive(fs_user_mount_t *vfs);

// ---- The file mode -----------------------------------------------------------------------

// A mode string parsed: the FAT open flags and whether the file is text.
struct fat_vfs_mode_t {
    uint8_t flags;  // FA_READ, FA_WRITE and the create/append bits
    bool text;
};
// Exactly one of r, w, x, a; at most one "+" and at most one of b, t; no
// other letter. False for a bad mode.
[[nodiscard]] bool fat_vfs_parse_mode(const char *mode, size_t len, fat_vfs_mode_t *out);

// ---- Write access between the USB host and Python ------------------------------------------

// With U = USB_WRITABLE, C = CONCURRENT_WRITE_PROTECTED and I =
// IGNORE_WRITE_PROTECTION: Python may write unless these are exactly U + C;
// the USB host unless they are exactly C.
[[nodiscard]] bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs);
[[nodiscard]] bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs);
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
// Lets the supervisor write although the host owns the drive.
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
// The write lock of Python files: the first one fails while the USB side
// holds the drive. It never touches the ignore flag, which belongs to the
// supervisor. The count stops at FILESYSTEM_LOCK_MAX (the lock fails there;
// open reports EMFILE), so it never wraps and lets go of the drive while
// files are open.
#define FILESYSTEM_LOCK_MAX (INT8_MAX)
[[nodiscard]] bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);
// The USB side's lock of the whole drive: fails while anyone holds it.
[[nodiscard]] bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// ---- Time stamps -------------------------------------------------------------------------

// When non-zero, the FAT time stamp new entries get instead of the clock.
void override_fattime(uint32_t time);
[[nodiscard]] uint32_t fat_vfs_time_override();
// Seconds since 1970 (whole seconds of ns) as a FAT time stamp (clamped to
// 1980-2107).
[[nodiscard]] uint32_t fattime_from_seconds(uint64_t seconds);
[[nodiscard]] uint32_t fattime_from_ns(uint64_t ns);
// A FAT date and time as seconds since 1970 (an impossible date reads as
// 1980-01-01, an impossible time as 00:00:00).
[[nodiscard]] uint64_t fat_vfs_seconds_from_fattime(uint16_t fdate, uint16_t ftime);
