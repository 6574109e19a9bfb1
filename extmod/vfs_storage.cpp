// The storage module's implementation over the VFS mount table and the
// write arbitration of the FAT volumes.
#include "extmod/vfs_storage.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "extmod/vfs_os.h"

namespace {

// How long a USB host is given to notice that the drive went or came.
constexpr uint32_t kUsbDriveChangeMs = 2500;

// Tracks whether the USB drive is offered and which write right it had before being disabled. The
// saved right counts only while restore_usb_writable is set: disabling sets both, enabling puts
// the right back and clears the mark, and an explicit remount of that drive clears the mark so
// that its own choice stands.
bool storage_usb_is_enabled = true;
bool usb_writable_before_disable = false;
bool restore_usb_writable = false;

// The record mounted at exactly path, or null.
ox_vfs_mount_t *mount_at(const char *path) {
    // Both length and bytes must match, so "/sd" finds neither "/sd2" nor "/sd/x". Callers pass
    // the normalised absolute form, because a spelling such as "/sd/" would not match.
    size_t len = strlen(path);
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

// Turns the exception stat raises for a missing path into a plain false, so the caller can report
// its own error.
bool is_directory(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t st = common_hal_os_stat(path);
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(st, 10, &items);
        bool dir = (ox_obj_get_int(items[0]) & 0x4000) != 0;
        // The handler must be popped before returning, since its buffer lives in this stack frame.
        // When an exception arrives, the jump has already removed it.
        nlr_pop();
        return dir;
    }
    return false;
}

// Guards the cast: mounts of another type have no FAT volume structure behind them, and give
// EINVAL.
fs_user_mount_t *fat_volume(ox_vfs_mount_t *vfs) {
    if (ox_obj_get_type(vfs->obj) != &ox_fat_vfs_type) {
        ox_raise_OSError(OX_EINVAL);
    }
    return static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(vfs->obj));
}

// The built-in volume's record lives outside the collected heap: it
// serves every run, so no program may take it away.
void refuse_builtin(const ox_vfs_mount_t *vfs) {
    // Records made by the mount function below come from the collected heap and therefore pass.
    if (!gc_ptr_on_heap(vfs)) {
        ox_raise_OSError(OX_EPERM);
    }
}

}  // namespace

bool storage_usb_enabled() { return storage_usb_is_enabled; }

void storage_usb_set_defaults() { storage_usb_is_enabled = true; }

// The checks come first and the table is changed last, so a refused mount leaves the table as it
// was.
void common_hal_storage_mount(ox_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *path = common_hal_os_path_abspath(mount_path);
    bool is_root = path[0] == '/' && path[1] == '\0';
    if (!is_root && !is_directory(path)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Mount point directory missing"));
    }
    // Volumes go only on directories of the root volume, one per point.
    const char *path_out;
    ox_vfs_mount_t *on = ox_vfs_lookup_path(path, &path_out);
    // A lookup that lands on the root volume has length 1 and passes. With a volume already at
    // "/sd", both "/sd" and "/sd/x" land on that record of length 3 and are refused.
    if (on != OX_VFS_NONE && on != OX_VFS_ROOT && (is_root || on->len != 1)) {
        ox_raise_OSError(OX_EPERM);
    }
    if (is_root && mount_at("/") != nullptr) {
        ox_raise_OSError(OX_EPERM);
    }
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(vfs_obj));
    fat_vfs_mount(vfs, readonly, false);
    // The write right goes to one side: read-only for Python means writable for the USB host, and
    // the reverse.
    filesystem_set_writable_by_usb(vfs, readonly);
    // With protection on, opening a file for writing takes one of the volume's locks, which
    // remount relies on to notice open writers.
    filesystem_set_concurrent_write_protection(vfs, true);
    ox_vfs_mount_t *record = m_new_obj(ox_vfs_mount_t);
    record->str = path;
    record->len = strlen(path);
    record->obj = vfs_obj;
    // The new record goes to the head of the table, and is linked in only once its fields are
    // filled.
    record->next = OX_STATE_VM(vfs_mount_table);
    OX_STATE_VM(vfs_mount_table) = record;
}

void common_hal_storage_umount_path(const char *mount_path) {
    const char *path = common_hal_os_path_abspath(mount_path);
    ox_vfs_mount_t *vfs = mount_at(path);
    // Only the mount point itself is accepted; a path to something inside the volume gives EINVAL.
    if (vfs == nullptr) {
        ox_raise_OSError(OX_EINVAL);
    }
    refuse_builtin(vfs);
    ox_vfs_umount(ox_obj_new_str(path, strlen(path)));
}

void common_hal_storage_umount_object(ox_obj_t vfs_obj) {
    // The walk only finds the record for the built-in check; the unmounting itself, also for an
    // object not in the table, is left to ox_vfs_umount.
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->obj == vfs_obj) {
            refuse_builtin(vfs);
            break;
        }
    }
    ox_vfs_umount(vfs_obj);
}

ox_obj_t common_hal_storage_getmount(const char *mount_path) {
    ox_vfs_mount_t *vfs = mount_at(common_hal_os_path_abspath(mount_path));
    if (vfs == nullptr) {
        ox_raise_OSError(OX_EINVAL);
    }
    return vfs->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    ox_vfs_mount_t *record = mount_at(common_hal_os_path_abspath(mount_path));
    if (record == nullptr) {
        ox_raise_OSError(OX_EINVAL);  // not a mount point
    }
    fs_user_mount_t *vfs = fat_volume(record);
    // Taking the device lock proves that no lock holder is writing under the old rules while the
    // flags change.
    if (!blockdev_lock(vfs)) {
        // Python files count their locks; a lock with none counted is the
        // USB host's.
        if (vfs->lock_count == 0) {
            ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot remount path when visible via USB."));
        }
        ox_raise_RuntimeError(OX_ERROR_TEXT("File write in progress"));
    }
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
    // An explicit remount overrides the right saved by disabling. If true was saved and the drive
    // is then remounted with readonly false, enabling USB later must not hand writing back to the
    // host.
    if (vfs == filesystem_ferndrive()) {
        restore_usb_writable = false;
    }
    usb_msc_remount(vfs);
}

void common_hal_storage_disable_usb_drive(bool unsafe) {
    if (!unsafe && port_usb_connected()) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now"));
    }
    fs_user_mount_t *vfs = filesystem_ferndrive();
    // Disabling twice keeps the state from before the first time.
    if (storage_usb_is_enabled) {
        // Must be read before the flag is cleared further down, or the saved value would be false
        // every time.
        usb_writable_before_disable = vfs != nullptr && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_USB_WRITABLE);
        restore_usb_writable = true;
    }
    storage_usb_is_enabled = false;
    if (port_usb_connected()) {
        ox_hal_delay_ms(kUsbDriveChangeMs);
    }
    if (vfs != nullptr) {
        filesystem_set_writable_by_usb(vfs, false);
    }
    usb_msc_release_ferndrive_lock();
}

void common_hal_storage_enable_usb_drive() {
    if (port_usb_connected()) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now"));
    }
    fs_user_mount_t *vfs = filesystem_ferndrive();
    // While the drive is offered, the lock may be the host's own and is no obstacle. Once it is
    // disabled, a lock still held means a write that must finish before the host returns.
    if (!storage_usb_is_enabled && vfs != nullptr && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("File write in progress"));
    }
    // Disabling twice and enabling once restores the right from before the first disabling; a
    // second enabling finds the mark cleared and leaves the right alone.
    if (restore_usb_writable && vfs != nullptr) {
        filesystem_set_writable_by_usb(vfs, usb_writable_before_disable);
        restore_usb_writable = false;
    }
    storage_usb_is_enabled = true;
    if (port_usb_connected()) {
        ox_hal_delay_ms(kUsbDriveChangeMs);
    }
}

void common_hal_storage_erase_filesystem(bool extended) {
    // Refused before anything is erased, with the message "extended=True".
    if (extended) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q=%q"), OX_QSTR_extended, OX_QSTR_True);
    }
    port_erase_filesystem();
}
