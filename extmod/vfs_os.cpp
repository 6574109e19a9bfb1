// The os module's path operations over the VFS: every path is made
// absolute against the current directory, looked up in the mount table and
// handed to the mount's object with the path inside the mount.
#include "extmod/vfs_os.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/diskio.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

// Resolves paths to a mount record and an inner path, then calls the matching Python-level method
// on that mount's object. OX_VFS_ROOT is a marker, not a record, so listdir and statvfs swap in
// the record mounted at "/" if there is one and otherwise build the answer themselves, as stat
// does for the marker in either case. The current directory lives in the VM state as an absolute
// string, null until first needed; chdir replaces it together with the current mount, and relative
// paths are resolved against it.
const char *common_hal_os_path_abspath(const char *path) {
    const char *cwd = OX_STATE_VM(cwd_path);
    if (cwd == nullptr) {
        cwd = "/";
        OX_STATE_VM(cwd_path) = cwd;
    }
    return ox_vfs_normalise_path(cwd, path, false);
}

namespace {

// The mount serving the absolute form of path, and the path inside it;
// OSError(ENODEV) when no volume serves it.
ox_vfs_mount_t *lookup(const char *path, const char **path_out) {
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(common_hal_os_path_abspath(path), path_out);
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_ENODEV);
    }
    return vfs;
}

ox_obj_t str_of(const char *path) { return ox_obj_new_str(path, strlen(path)); }

// The root mount (the last record of the table, mounted at "/"), or none.
ox_vfs_mount_t *root_mount() {
    ox_vfs_mount_t *root = nullptr;
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // Mount paths are absolute, so a length of 1 can only mean "/" and no string comparison is
        // needed.
        if (vfs->len == 1) {
            root = vfs;
        }
    }
    return root;
}

// A call on the mount with the one path argument.
ox_obj_t call_with_path(ox_vfs_mount_t *vfs, qstr method, const char *path_out) {
    ox_obj_t arg = str_of(path_out);
    return ox_vfs_proxy_call(vfs, method, 1, &arg);
}

}  // namespace

// Does its own lookup instead of calling lookup(), because the absolute string itself must be kept
// as the new current directory. From "/sd", chdir("lib") gives "/sd/lib", and a mount at "/sd" is
// asked to change to "/lib".
void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *path_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(abs, &path_out);
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_ENODEV);
    }
    // With a volume at "/", that volume is sent back to its own top; with none, only the VM state
    // below changes.
    if (vfs == OX_VFS_ROOT) {
        ox_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            call_with_path(root, OX_QSTR_chdir, "/");
        }
    } else {
        call_with_path(vfs, OX_QSTR_chdir, path_out);
    }
    // Stored only after the mount accepted the change: an exception from its chdir leaves both the
    // old directory and the old mount in force.
    OX_STATE_VM(cwd_path) = abs;
    OX_STATE_VM(vfs_cur) = vfs;
}

ox_obj_t common_hal_os_getcwd() {
    const char *cwd = OX_STATE_VM(cwd_path);
    // A null path means nothing has set the directory yet; it reads as "/" without being stored.
    return str_of(cwd == nullptr ? "/" : cwd);
}

ox_obj_t common_hal_os_listdir(ox_obj_t path_in) {
    bool is_bytes = ox_obj_is_exact_type(path_in, &ox_type_bytes);
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(ox_vfs_path_str(path_in), &path_out);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (vfs == OX_VFS_ROOT) {
        vfs = root_mount();
        path_out = "/";
        if (vfs == nullptr) {
            // No root volume: the virtual root holds the mount points.
            for (ox_vfs_mount_t *m = OX_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
                // Mount paths begin with a slash, which is skipped: a mount at "/sd" is listed as
                // "sd".
                const char *name = m->str + 1;
                ox_obj_list_append(list, is_bytes ? ox_obj_new_bytes(reinterpret_cast<const byte *>(name), strlen(name))
                                                  : str_of(name));
            }
            return list;
        }
    }
    // The argument is passed on in the type the caller used, since the names come back from
    // ilistdir and are appended unconverted.
    ox_obj_t arg = is_bytes ? ox_obj_new_bytes(reinterpret_cast<const byte *>(path_out), strlen(path_out))
                            : str_of(path_out);
    ox_obj_t iter = ox_vfs_proxy_call(vfs, OX_QSTR_ilistdir, 1, &arg);
    ox_obj_t entry;
    // Entries are pulled one at a time, and an error raised midway discards the partial list.
    while ((entry = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_t *items;
        size_t n;
        // Each entry is a sequence whose first item is the name; the other items are dropped.
        ox_obj_get_array(entry, &n, &items);
        ox_obj_list_append(list, items[0]);
        // Background work runs between entries so that a large directory does not hold it up until
        // the end.
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    if (vfs == OX_VFS_ROOT || (path_out[0] == '/' && path_out[1] == '\0')) {
        ox_raise_OSError(OX_EEXIST);  // the root, or a mount point itself
    }
    call_with_path(vfs, OX_QSTR_mkdir, path_out);
}

void common_hal_os_remove(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    call_with_path(vfs, OX_QSTR_remove, path_out);
}

void common_hal_os_rmdir(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    call_with_path(vfs, OX_QSTR_rmdir, path_out);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    const char *old_out;
    const char *new_out;
    ox_vfs_mount_t *old_vfs = lookup(old_path, &old_out);
    ox_vfs_mount_t *new_vfs = lookup(new_path, &new_out);
    // Records are compared, not path text: with a volume at "/sd", renaming "/sd/a" to "/b" finds
    // two records and is refused before either file system is called.
    if (old_vfs != new_vfs) {
        ox_raise_OSError(OX_EPERM);  // a rename never crosses volumes
    }
    ox_obj_t args[2] = {str_of(old_out), str_of(new_out)};
    ox_vfs_proxy_call(old_vfs, OX_QSTR_rename, 2, args);
}

ox_obj_t common_hal_os_stat(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    if (vfs == OX_VFS_ROOT) {
        // The root marker has no directory entry to read, so the result is made here: item 0
        // carries the directory bit 0x4000, which is_directory in the storage module tests, and
        // the other nine items are 0.
        ox_obj_t items[10];
        items[0] = OX_OBJ_NEW_SMALL_INT(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = OX_OBJ_NEW_SMALL_INT(0);
        }
        return ox_obj_new_tuple(10, items);
    }
    return call_with_path(vfs, OX_QSTR_stat, path_out);
}

ox_obj_t common_hal_os_statvfs(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    if (vfs == OX_VFS_ROOT) {
        // The marker is replaced by the real root volume, whose figures are then asked for at the
        // end like those of other mounts. Only without such a volume is the fixed tuple returned.
        vfs = root_mount();
        path_out = "/";
        if (vfs == nullptr) {
            ox_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = OX_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = OX_OBJ_NEW_SMALL_INT(96);
            return ox_obj_new_tuple(10, items);
        }
    }
    return call_with_path(vfs, OX_QSTR_statvfs, path_out);
}

void common_hal_os_sync() {
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // The cast below is valid only for the native FAT type, so mounts of other types are
        // passed over.
        if (ox_obj_get_type(vfs->obj) == &ox_fat_vfs_type) {
            fs_user_mount_t *fat = static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(vfs->obj));
            (void)disk_ioctl(fat, CTRL_SYNC, nullptr);
            // An exception left by a Python block device is raised right after its own volume's
            // sync, so it cannot surface in a later, unrelated operation. It also ends the walk
            // over the table.
            ox_vfs_blockdev_raise_pending(&fat->blockdev);
        }
    }
}

void common_hal_os_utime(const char *path, ox_obj_t times) {
    const char *path_out;
    ox_vfs_mount_t *vfs = lookup(path, &path_out);
    // The times object goes through unchanged; its meaning and checking are left to the mount's
    // utime.
    ox_obj_t args[2] = {str_of(path_out), times};
    ox_vfs_proxy_call(vfs, OX_QSTR_utime, 2, args);
}
