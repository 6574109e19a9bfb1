// The FAT file-system object VfsFat: construction over a block device,
// formatting, mounting, directory listing and the path operations, with
// every FAT result turned into OSError through one errno table.
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

// ---- Errors ---------------------------------------------------------------------------------

namespace {

// Indexed by FRESULT. An open file that another call may not touch
// (FR_LOCKED: written by another record, removed, emptied or replaced)
// is refused as a permission, not as a failing drive.
constexpr uint8_t fresult_to_errno_table[] = {
    0,           // FR_OK
    OX_EIO,      // FR_DISK_ERR
    OX_EIO,      // FR_INT_ERR
    OX_EBUSY,    // FR_NOT_READY
    OX_ENOENT,   // FR_NO_FILE
    OX_ENOENT,   // FR_NO_PATH
    OX_EINVAL,   // FR_INVALID_NAME
    OX_EACCES,   // FR_DENIED
    OX_EEXIST,   // FR_EXIST
    OX_EINVAL,   // FR_INVALID_OBJECT
    OX_EROFS,    // FR_WRITE_PROTECTED
    OX_ENODEV,   // FR_INVALID_DRIVE
    OX_ENODEV,   // FR_NOT_ENABLED
    OX_ENODEV,   // FR_NO_FILESYSTEM
    OX_EIO,      // FR_MKFS_ABORTED
    OX_EIO,      // FR_TIMEOUT
    OX_EACCES,   // FR_LOCKED
    OX_ENOMEM,   // FR_NOT_ENOUGH_CORE
    OX_EMFILE,   // FR_TOO_MANY_OPEN_FILES
    OX_EINVAL,   // FR_INVALID_PARAMETER
};
// Ties the table's length to the highest result code, so a row dropped or added by mistake stops
// the build instead of shifting every later result to the wrong errno. The order of the rows is
// not checked.
static_assert(OX_ARRAY_SIZE(fresult_to_errno_table) == FR_INVALID_PARAMETER + 1);

fs_user_mount_t *get_vfs(ox_obj_t self_in) { return static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(self_in)); }

}  // namespace

// The cast to unsigned makes a negative value a very large index, so the single bound test covers
// both ends. A code outside the table reads as EIO.
int fat_vfs_errno(FRESULT res) {
    unsigned i = static_cast<unsigned>(res);
    return i < OX_ARRAY_SIZE(fresult_to_errno_table) ? int{fresult_to_errno_table[i]} : int{OX_EIO};
}

// The pending exception is looked at even when res is FR_OK, so a Python block device's error
// comes out whatever the FAT layer made of it. The function returns only when there is neither an
// exception nor an error code.
void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res) {
    ox_vfs_blockdev_raise_pending(&vfs->blockdev);
    if (res != FR_OK) {
        ox_raise_OSError(fat_vfs_errno(res));
    }
}

namespace {

// A stat that fails counts as "no file here". It may leave a device exception in the record, which
// fat_vfs_blocked_by_file drops at its end.
bool names_a_file(fs_user_mount_t *vfs, const char *path) {
    FILINFO fno;
    return f_stat(&vfs->fatfs, path, &fno) == FR_OK && !(fno.fattrib & AM_DIR);
}

}  // namespace

bool fat_vfs_blocked_by_file(fs_user_mount_t *vfs, const char *path, bool whole) {
    if (whole && names_a_file(vfs, path)) {
        return true;
    }
    size_t len = strlen(path);
    char *prefix = static_cast<char *>(m_malloc_without_collect(len + 1));
    bool blocked = false;
    // For "a/b/c" the loop tests "a" at i = 1 and "a/b" at i = 3. Starting at 1 keeps a leading
    // separator from producing an empty prefix, and the last component is left to the test of
    // whole above.
    for (size_t i = 1; i < len && !blocked; i++) {
        if (path[i] == '/' || path[i] == '\\') {
            memcpy(prefix, path, i);
            prefix[i] = '\0';
            blocked = names_a_file(vfs, prefix);
        }
    }
    m_free(prefix);
    // The stats above only look for a better errno, so a device error they met must not surface in
    // a later, unrelated call.
    vfs->blockdev.pending_exception = OX_OBJ_NULL;
    return blocked;
}

void fat_vfs_check_path(fs_user_mount_t *vfs, FRESULT res, const char *path, bool whole) {
    // Has to come before the probe below, which clears the pending exception and would lose the
    // device's own error.
    ox_vfs_blockdev_raise_pending(&vfs->blockdev);
    // Without whole, FR_NO_FILE stays ENOENT, since only the last component is missing. If a.txt
    // is a file, "a.txt/b" gives FR_NO_PATH, the probe finds the prefix "a.txt" and the error is
    // ENOTDIR; "none/b" with no entry "none" stays ENOENT.
    if ((res == FR_NO_PATH || (whole && res == FR_NO_FILE)) && fat_vfs_blocked_by_file(vfs, path, whole)) {
        ox_raise_OSError(OX_ENOTDIR);
    }
    fat_vfs_check(vfs, res);
}

namespace {

// mkdir, remove, rmdir, rename and utime call this before their FAT call, so a drive that Python
// may not write gives EROFS before anything is changed.
void require_python_write_access(const fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        ox_raise_OSError(OX_EROFS);
    }
}

// Formats the drive of vfs as one volume without a partition table: FAT12
// or FAT16 by size, FAT32 when FAT16 cannot hold it.
FRESULT format_plain(fs_user_mount_t *vfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    // Only this result leads to the FAT32 attempt. Any other failure, such as a drive error, is
    // returned as it is.
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32 | FM_SFD, 0, work, sizeof(work));
    }
    return res;
}

// A new VfsFat over the Python block device bdev, mounted when it holds a
// file system.
fs_user_mount_t *new_vfs(const ox_obj_type_t *type, ox_obj_t bdev) {
    fs_user_mount_t *vfs = ox_obj_malloc(fs_user_mount_t, type);
    // Clears everything after the base, which already carries the object's type from the
    // allocation. The lock count and the volume state therefore start at zero.
    memset(reinterpret_cast<char *>(vfs) + sizeof(ox_obj_base_t), 0, sizeof(*vfs) - sizeof(ox_obj_base_t));
    // A plain assignment, so no access flag is set at this point; with none of them set, both
    // Python and the USB host may write.
    vfs->blockdev.flags = OX_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = FAT_SECTOR_SIZE;
    // The FAT layer hands this pointer back to disk_read, disk_write and disk_ioctl, which cast it
    // to the volume record. It has to be set before the first FAT call.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    ox_vfs_blockdev_init(&vfs->blockdev, bdev);
    // The record is returned without a FAT call having been made on it: fat_vfs_make_new goes on
    // to mount it, vfs_mkfs to format it.
    return vfs;
}

}  // namespace

ox_obj_t fat_vfs_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *vfs = new_vfs(type, args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // A blank device is no error at construction. The flag set here lets a later mount(readonly,
    // mkfs) decide between formatting and raising, so VfsFat(bdev) followed by mount with mkfs
    // true works on an empty drive.
    if (res == FR_NO_FILESYSTEM) {
        // This branch skips fat_vfs_check, so an exception from the block device has to be raised
        // here or it would be taken for a blank drive.
        ox_vfs_blockdev_raise_pending(&vfs->blockdev);
        vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        fat_vfs_check(vfs, res);
    }
    return OX_OBJ_FROM_PTR(vfs);
}

// The FAT volume was already mounted by the constructor; this sets who may write and, if needed,
// formats. The USB flag changes first and keeps its new value even when the rest raises. On its
// own it does not bar Python, which also takes the concurrent-write protection flag.
void fat_vfs_mount(fs_user_mount_t *vfs, bool readonly, bool mkfs) {
    // A volume mounted read-only for Python is the USB host's to write.
    filesystem_set_writable_by_usb(vfs, readonly);
    if (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!mkfs) {
            ox_raise_OSError(fat_vfs_errno(FR_NO_FILESYSTEM));
        }
        fat_vfs_check(vfs, format_plain(vfs));
        // Reached only after a successful format, because fat_vfs_check raises otherwise. A failed
        // format leaves the flag set, so mount can be tried again.
        vfs->blockdev.flags &= static_cast<uint16_t>(~OX_BLOCKDEV_FLAG_NO_FILESYSTEM);
    }
}

// ---- Methods ---------------------------------------------------------------------------

namespace {

// Works on a record of its own that is dropped afterwards. To use the new file system, the caller
// constructs a VfsFat over the same device.
ox_obj_t vfs_mkfs(ox_obj_t bdev) {
    fs_user_mount_t *vfs = new_vfs(&ox_fat_vfs_type, bdev);
    fat_vfs_check(vfs, format_plain(vfs));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_mkfs_fun_obj, vfs_mkfs);
// Wrapped as a static method so that VfsFat.mkfs(bdev) receives the device as its first argument
// and needs no instance.
const ox_obj_static_class_method_t vfs_mkfs_obj = {{&ox_type_staticmethod}, OX_OBJ_FROM_PTR(&vfs_mkfs_fun_obj)};

// path is passed twice: once to be opened, once as the name an OSError reports.
ox_obj_t vfs_open(ox_obj_t self_in, ox_obj_t path, ox_obj_t mode) {
    return fat_vfs_open(get_vfs(self_in), path, mode, path);
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_open_obj, vfs_open);

// The directory iterator of ilistdir: (name, type, 0, size) per entry.
struct ilistdir_it_t {
    // The shared iterator type knows nothing of this struct and finds iternext and finaliser by
    // their position after base, so these three fields stay first and in this order.
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
    fs_user_mount_t *vfs;
    // Names come back in the type of the path argument: bytes for a bytes path, str otherwise.
    bool is_str;
    // True only between a successful f_opendir and the close, which keeps f_closedir from running
    // on a directory that was never opened or is already closed.
    bool open;
    FF_DIR dir;
};

// Runs at the end of the listing, on a read error and from the finaliser. Clearing the flag first
// makes each later call do nothing, and the close result is dropped because the finaliser has no
// caller to report to.
void ilistdir_close(ilistdir_it_t *self) {
    if (self->open) {
        self->open = false;
        (void)f_closedir(&self->dir);
    }
}

ox_obj_t ilistdir_iternext(ox_obj_t self_in) {
    auto *self = static_cast<ilistdir_it_t *>(OX_OBJ_TO_PTR(self_in));
    if (!self->open) {
        return OX_OBJ_STOP_ITERATION;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    // An empty name with FR_OK marks the end of the directory. The close comes before the check
    // because the check may raise; at a normal end it returns and the iteration stops.
    if (res != FR_OK || fno.fname[0] == '\0') {
        ilistdir_close(self);
        fat_vfs_check(self->vfs, res);
        return OX_OBJ_STOP_ITERATION;
    }
    ox_vfs_blockdev_raise_pending(&self->vfs->blockdev);
    size_t len = strlen(fno.fname);
    // 0x4000 and 0x8000 are the directory and regular-file type values of a POSIX st_mode. The
    // size goes through the unsigned constructor because a FAT file size takes up to 32 bits,
    // which a small int may not hold.
    ox_obj_t items[4] = {
        self->is_str ? ox_obj_new_str(fno.fname, len)
                     : ox_obj_new_bytes(reinterpret_cast<const byte *>(fno.fname), len),
        OX_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        OX_OBJ_NEW_SMALL_INT(0),
        ox_obj_new_int_from_uint(fno.fsize),
    };
    return ox_obj_new_tuple(4, items);
}

// Covers a listing abandoned halfway, for example by a break in the loop: the directory is closed
// when the iterator is collected.
ox_obj_t ilistdir_del(ox_obj_t self_in) {
    ilistdir_close(static_cast<ilistdir_it_t *>(OX_OBJ_TO_PTR(self_in)));
    return ox_const_none;
}

ox_obj_t vfs_ilistdir(size_t n_args, const ox_obj_t *args) {
    fs_user_mount_t *vfs = get_vfs(args[0]);
    bool is_str = true;
    const char *path = "";
    // With self alone the path stays empty and the names are str.
    if (n_args == 2) {
        is_str = !ox_obj_is_exact_type(args[1], &ox_type_bytes);
        path = ox_vfs_path_str(args[1]);
    }
    auto *it = ox_obj_malloc_with_finaliser(ilistdir_it_t, &ox_type_polymorph_iter_with_finaliser);
    it->iternext = ilistdir_iternext;
    it->finaliser = ilistdir_del;
    it->vfs = vfs;
    it->is_str = is_str;
    // Must be false before f_opendir is tried. If the check below raises, the iterator becomes
    // garbage and its finaliser would otherwise close a directory that never opened.
    it->open = false;
    // whole is true because the path itself has to be a directory, so listing an existing file
    // gives ENOTDIR.
    fat_vfs_check_path(vfs, f_opendir(&vfs->fatfs, &it->dir, path), path, true);
    it->open = true;
    return OX_OBJ_FROM_PTR(it);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_ilistdir_obj, 1, 2, vfs_ilistdir);

// The entry at path, raising when there is none.
void stat_entry(fs_user_mount_t *vfs, const char *path, FILINFO *fno) {
    // whole keeps its default of false, since a file at path is a valid answer here.
    fat_vfs_check_path(vfs, f_stat(&vfs->fatfs, path, fno), path);
}

ox_obj_t vfs_mkdir(ox_obj_t self_in, ox_obj_t path_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    require_python_write_access(vfs);
    const char *path = ox_vfs_path_str(path_in);
    fat_vfs_check_path(vfs, f_mkdir(&vfs->fatfs, path), path);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_mkdir_obj, vfs_mkdir);

// remove refuses a directory, rmdir a file.
ox_obj_t remove_entry(ox_obj_t self_in, ox_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    require_python_write_access(vfs);
    const char *path = ox_vfs_path_str(path_in);
    FILINFO fno;
    // f_unlink serves both remove and rmdir, so the kind of entry has to be settled before it is
    // called. A missing entry already raises here.
    stat_entry(vfs, path, &fno);
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        // The errno tells what was found: remove on a directory gives EISDIR, rmdir on a file
        // ENOTDIR.
        ox_raise_OSError(is_dir ? OX_EISDIR : OX_ENOTDIR);
    }
    // The retry helps when a file object was dropped without close and still locks the entry.
    fat_vfs_check_path(vfs, fat_vfs_retry_after_collect([&] { return f_unlink(&vfs->fatfs, path); }), path);
    return ox_const_none;
}

ox_obj_t vfs_remove(ox_obj_t self_in, ox_obj_t path_in) { return remove_entry(self_in, path_in, false); }
OX_DEFINE_CONST_FUN_OBJ_2(vfs_remove_obj, vfs_remove);

ox_obj_t vfs_rmdir(ox_obj_t self_in, ox_obj_t path_in) { return remove_entry(self_in, path_in, true); }
OX_DEFINE_CONST_FUN_OBJ_2(vfs_rmdir_obj, vfs_rmdir);

// Whether the directory that holds path's last component exists.
bool parent_exists(fs_user_mount_t *vfs, const char *path) {
    // Two scans cut the last component and then the separators before it: "a/b" shrinks to "a/"
    // and then to "a", while "/a" shrinks to "/" and then to nothing, which counts as existing.
    const char *end = path + strlen(path);
    while (end > path && end[-1] != '/' && end[-1] != '\\') {
        end--;
    }
    while (end > path && (end[-1] == '/' || end[-1] == '\\')) {
        end--;
    }
    if (end == path) {
        return true;  // the root or the current directory
    }
    size_t len = static_cast<size_t>(end - path);
    char *parent = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(parent, path, len);
    parent[len] = '\0';
    FILINFO fno;
    // A file in the parent's place gives false, as does a stat that fails for whatever reason.
    bool exists = f_stat(&vfs->fatfs, parent, &fno) == FR_OK && (fno.fattrib & AM_DIR);
    m_free(parent);
    vfs->blockdev.pending_exception = OX_OBJ_NULL;
    return exists;
}

// The FAT layer replaces an existing file by a file and never removes a
// directory, so the rename needs no removal of its own.
ox_obj_t vfs_rename(ox_obj_t self_in, ox_obj_t old_in, ox_obj_t new_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    require_python_write_access(vfs);
    const char *old_path = ox_vfs_path_str(old_in);
    const char *new_path = ox_vfs_path_str(new_in);
    // Both paths point into the argument strings, so the call can be repeated unchanged after a
    // collection.
    FRESULT res = fat_vfs_retry_after_collect([&] { return f_rename(&vfs->fatfs, old_path, new_path); });
    // The result does not say which of the two names failed, so both are probed. The new name
    // counts only if the old name's directory exists: with f.txt a file, moving "none/a" to
    // "f.txt/b" gives ENOENT when "none" is missing, but moving "d/a" there gives ENOTDIR when "d"
    // is a directory.
    if (res == FR_NO_PATH || res == FR_NO_FILE) {
        // As a Linux rename finds them: the directories on the way to the
        // old name, then those on the way to the new one.
        if (fat_vfs_blocked_by_file(vfs, old_path, false) ||
            (parent_exists(vfs, old_path) && fat_vfs_blocked_by_file(vfs, new_path, false))) {
            ox_raise_OSError(OX_ENOTDIR);
        }
    }
    // The plain check is enough, as the ENOTDIR cases of both paths have been dealt with above.
    fat_vfs_check(vfs, res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_rename_obj, vfs_rename);

ox_obj_t vfs_chdir(ox_obj_t self_in, ox_obj_t path_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    const char *path = ox_vfs_path_str(path_in);
    // whole is true, so changing into an existing file gives ENOTDIR. The current directory
    // belongs to this volume, and getcwd reads it back from there.
    fat_vfs_check_path(vfs, f_chdir(&vfs->fatfs, path), path, true);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_chdir_obj, vfs_chdir);

ox_obj_t vfs_getcwd(ox_obj_t self_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    // The path and its terminating zero have to fit, so at most 96 bytes of path can be returned.
    char buf[97];
    fat_vfs_check(vfs, f_getcwd(&vfs->fatfs, buf, sizeof(buf)));
    return ox_obj_new_str(buf, strlen(buf));
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_getcwd_obj, vfs_getcwd);

ox_obj_t vfs_stat(ox_obj_t self_in, ox_obj_t path_in) {
    return fat_vfs_stat(get_vfs(self_in), ox_vfs_path_str(path_in));
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_stat_obj, vfs_stat);

ox_obj_t vfs_statvfs(ox_obj_t self_in, ox_obj_t path_in) {
    (void)path_in;
    fs_user_mount_t *vfs = get_vfs(self_in);
    uint32_t nclst = 0;
    fat_vfs_check(vfs, f_getfree(&vfs->fatfs, &nclst));
    // The block size is one cluster: with 512-byte sectors and csize 8 it is 4096.
    ox_obj_t bsize = ox_obj_new_int_from_uint(uint32_t(vfs->fatfs.csize) * FAT_SECTOR_SIZE);
    // The order is that of Python's os.statvfs. The first two FAT entries stand for no cluster,
    // hence n_fatent - 2 for the total. Free and available blocks are equal, as FAT reserves none,
    // and the zeros are the inode counts and flags.
    ox_obj_t items[10] = {
        bsize,
        bsize,
        ox_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
        ox_obj_new_int_from_uint(nclst),
        ox_obj_new_int_from_uint(nclst),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(FAT_LFN_MAX),
    };
    return ox_obj_new_tuple(10, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_statvfs_obj, vfs_statvfs);

ox_obj_t vfs_mount_method(ox_obj_t self_in, ox_obj_t readonly, ox_obj_t mkfs) {
    fat_vfs_mount(get_vfs(self_in), ox_obj_is_true(readonly), ox_obj_is_true(mkfs));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_mount_obj, vfs_mount_method);

// Nothing is undone: the record keeps its volume state and flags, so the same object can be
// mounted again.
ox_obj_t vfs_umount(ox_obj_t self_in) {
    (void)self_in;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_umount_obj, vfs_umount);

// Seconds since 1970 of a time argument: an int, clamped to what 64 bits
// hold (a FAT stamp clamps further, to 1980..2107).
uint64_t seconds_arg(ox_obj_t t) {
    if (!ox_obj_is_int(t)) {
        ox_raise_TypeError_int_conversion(t);
    }
    if (ox_obj_is_small_int(t)) {
        ox_int_t v = ox_obj_small_int_value(t);
        return v < 0 ? 0 : static_cast<uint64_t>(v);
    }
    // Integers too big for a small int arrive here, so the sign needs its own test; negative
    // values become 0 as above.
    if (ox_obj_int_sign(t) < 0) {
        return 0;
    }
    // The comparison comes before the conversion because a value such as 2**64 does not fit in the
    // eight bytes of buf.
    if (ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE, t, ox_obj_new_int_from_ull(UINT64_MAX)))) {
        return UINT64_MAX;
    }
    byte buf[8];
    ox_obj_int_to_bytes(t, sizeof(buf), buf, false, false, false);
    uint64_t v = 0;
    // The bytes are stored least significant first, so the loop starts at buf[7]. For 2**33 only
    // buf[4] is 2, which gives 0x200000000.
    for (int i = 7; i >= 0; i--) {
        v = v << 8 | buf[i];
    }
    return v;
}

// utime(path, (atime, mtime)): the entry's modification time becomes mtime
// (a FAT entry keeps no access time).
ox_obj_t vfs_utime(ox_obj_t self_in, ox_obj_t path_in, ox_obj_t times_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    const char *path = ox_vfs_path_str(path_in);
    // The exact type is required: a list or a subclass of tuple is refused.
    if (!ox_obj_is_exact_type(times_in, &ox_type_tuple)) {
        ox_raise_TypeError(OX_ERROR_TEXT("utime: times must be a tuple of (atime, mtime)"));
    }
    ox_obj_t *times;
    size_t n;
    ox_obj_tuple_get(times_in, &n, &times);
    if (n != 2) {
        ox_raise_TypeError(OX_ERROR_TEXT("utime: times must be a tuple of (atime, mtime)"));
    }
    (void)seconds_arg(times[0]);
    // atime was converted only so that a value of the wrong type raises TypeError; its result is
    // not used.
    uint32_t stamp = fattime_from_seconds(seconds_arg(times[1]));
    require_python_write_access(vfs);
    FILINFO fno;
    // A FAT stamp holds the date in its upper 16 bits and the time in its lower 16, and f_utime
    // takes the two halves separately.
    fno.fdate = static_cast<uint16_t>(stamp >> 16);
    fno.ftime = static_cast<uint16_t>(stamp);
    fat_vfs_check_path(vfs, f_utime(&vfs->fatfs, path, &fno), path);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_utime_obj, vfs_utime);

// Worked out from the access flags at each read, so it follows a change of write access at once.
// It has a getter only.
ox_obj_t vfs_readonly(ox_obj_t self_in) { return ox_obj_new_bool(!filesystem_is_writable_by_python(get_vfs(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(vfs_readonly_get_obj, vfs_readonly);
OX_DEFINE_CONST_PROPERTY_GETTER(vfs_readonly_obj, &vfs_readonly_get_obj);

ox_obj_t vfs_label_get(ox_obj_t self_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    char label[34];
    fat_vfs_check(vfs, f_getlabel(&vfs->fatfs, label, nullptr));
    return ox_obj_new_str(label, strlen(label));
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_label_get_obj, vfs_label_get);

// Carries a message rather than an errno, which is why the label setter does not use
// require_python_write_access.
OX_NORETURN void raise_read_only_label() { ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("Read-only filesystem")); }

ox_obj_t vfs_label_set(ox_obj_t self_in, ox_obj_t label_in) {
    fs_user_mount_t *vfs = get_vfs(self_in);
    if (!filesystem_is_writable_by_python(vfs)) {
        raise_read_only_label();
    }
    const char *label = ox_vfs_path_str(label_in);
    FRESULT res = f_setlabel(&vfs->fatfs, label);
    // Comes before the test for write protection, so that an exception from the device is not
    // replaced by the read-only message.
    ox_vfs_blockdev_raise_pending(&vfs->blockdev);
    // The flags may allow Python to write while the drive itself refuses; both cases give the same
    // message.
    if (res == FR_WRITE_PROTECTED) {
        raise_read_only_label();
    }
    fat_vfs_check(vfs, res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_label_set_obj, vfs_label_set);
OX_DEFINE_CONST_PROPERTY_GETSET(vfs_label_obj, &vfs_label_get_obj, &vfs_label_set_obj);

const ox_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_mkfs), OX_ROM_PTR(&vfs_mkfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&vfs_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ilistdir), OX_ROM_PTR(&vfs_ilistdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&vfs_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&vfs_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&vfs_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&vfs_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&vfs_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&vfs_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&vfs_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&vfs_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&vfs_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&vfs_umount_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&vfs_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR_readonly), OX_ROM_PTR(&vfs_readonly_obj)},
    {OX_ROM_QSTR(OX_QSTR_label), OX_ROM_PTR(&vfs_label_obj)},
};
OX_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

// The import search reaches the volume through this protocol and not through the method table
// above.
const ox_vfs_proto_t fat_vfs_proto = {fat_vfs_import_stat};

}  // namespace

// Does not turn a FAT error into an exception: each one reads as "does not exist", which lets the
// caller go on looking elsewhere.
ox_import_stat_t fat_vfs_import_stat(void *vfs_in, const char *path) {
    auto *vfs = static_cast<fs_user_mount_t *>(vfs_in);
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    vfs->blockdev.pending_exception = OX_OBJ_NULL;  // a failing device only means "not there"
    if (res != FR_OK) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
}

ox_obj_t fat_vfs_stat(fs_user_mount_t *vfs, const char *path) {
    FILINFO fno;
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        // The root has no entry of its own.
        fno.fattrib = AM_DIR;
        fno.fsize = 0;
        // Date fields are years since 1980, month and day: 20 << 9 | 1 << 5 | 1 is 0x2821, so the
        // root is dated 2000-01-01 at midnight.
        fno.fdate = (2000 - 1980) << 9 | 1 << 5 | 1;
        fno.ftime = 0;
    } else {
        FRESULT res = f_stat(&vfs->fatfs, path, &fno);
        // Has to precede fat_vfs_check_path, which may allocate a path buffer and raise an
        // exception object, both of which need the heap.
        if (res != FR_OK && !gc_alloc_possible()) {
            vfs->blockdev.pending_exception = OX_OBJ_NULL;
            return ox_const_none;
        }
        fat_vfs_check_path(vfs, res, path);
    }
    // The one modification time serves as access, modification and change time in the tuple below.
    ox_obj_t t = ox_obj_new_int_from_ull(fat_vfs_seconds_from_fattime(fno.fdate, fno.ftime));
    ox_obj_t items[10] = {
        OX_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),
        ox_obj_new_int_from_uint(fno.fsize),
        t,
        t,
        t,
    };
    return ox_obj_new_tuple(10, items);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_fat_vfs_type, OX_QSTR_VfsFat, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, fat_vfs_make_new, protocol,
                         &fat_vfs_proto, locals_dict, &fat_vfs_locals_dict);

// ---- The default drive ----------------------------------------------------------------------

namespace {

FRESULT make_file(fs_user_mount_t *vfs, const char *path, const char *text) {
    FIL fp;
    FRESULT res = f_open(&vfs->fatfs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    unsigned len = static_cast<unsigned>(strlen(text));
    unsigned written = 0;
    // Empty text needs no write: opening with FA_CREATE_ALWAYS has already made the entry, or
    // emptied an existing one.
    if (len > 0) {
        res = f_write(&fp, text, len, &written);
    }
    // The file is closed even after a failed write, and the first failure is the one returned. The
    // result of the close counts too, since buffered data and the entry's size are written then.
    FRESULT closed = f_close(&fp);
    return res != FR_OK ? res : closed;
}

}  // namespace

// Reports through its result and raises no OSError itself, so the caller has to look at the
// returned code.
FRESULT fat_vfs_make_default_drive(fs_user_mount_t *vfs) {
    // In the partition the volume is mounted from, or as a volume of its own
    // at the start of a drive without a partition table.
    uint8_t work[FAT_SECTOR_SIZE];
    uint8_t opt = vfs->fatfs.part == 0 ? FM_ANY | FM_SFD : FM_ANY;
    FRESULT res = f_mkfs(&vfs->fatfs, opt, 0, work, sizeof(work));
    if (res != FR_OK) {
        return res;
    }
    // The steps stop at the first failure. The directory has to exist before no_log can be created
    // in it.
    if ((res = f_setlabel(&vfs->fatfs, "FERNDRIVE")) != FR_OK || (res = f_mkdir(&vfs->fatfs, "/.fseventsd")) != FR_OK) {
        return res;
    }
    // The host systems that would fill the drive with their own indexes
    // and trash find these and leave it alone.
    (void)make_file(vfs, "/.fseventsd/no_log", "");
    (void)make_file(vfs, "/.metadata_never_index", "");
    (void)make_file(vfs, "/.Trashes", "");
    (void)make_file(vfs, "/.Trash-1000", "");
    (void)make_file(vfs, "/settings.toml", "");
    (void)make_file(vfs, "/code.py", "print(\"Hello World!\")\n");
    return f_mkdir(&vfs->fatfs, "/lib");
}
