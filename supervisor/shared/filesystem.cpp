// The board's file system: FERNDRIVE mounted from the internal flash, or
// formatted with its default entries; its record at the root of each VM's
// mount table; its write-access flags; the port's erase of it.
#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_os.h"
#include "py/gc.h"
#include "py/oxhal.h"
#include "py/portfile.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "supervisor/port.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/safe_mode.h"

// The volume and its mount record live outside the collected heap: they
// serve every VM of this power-on.
static fs_user_mount_t _ferndrive_mount;
static ox_vfs_mount_t _ferndrive_vfs;

bool filesystem_init(bool create_allowed, bool force_create) {
    _ferndrive_vfs.len = 0;
    memset(&_ferndrive_mount, 0, sizeof(_ferndrive_mount));
    supervisor_flash_init_vfs(&_ferndrive_mount);
    FRESULT res = f_mount(&_ferndrive_mount.fatfs);
    bool create;
    if (res == FR_NO_FILESYSTEM) {
        create = create_allowed || force_create;
    } else {
        create = force_create;
    }
    if (res != FR_OK && !create) {
        return false;
    }
    if (create) {
        res = fat_vfs_make_default_drive(&_ferndrive_mount);
        supervisor_flash_flush();
        if (res != FR_OK) {
            return false;
        }
    }
    _ferndrive_vfs = {"/", 1, OX_OBJ_FROM_PTR(&_ferndrive_mount), nullptr};
    ox_port_file_register(&ox_vfs_port_file);
    return true;
}

void filesystem_flush() {
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present() { return _ferndrive_vfs.len != 0; }

fs_user_mount_t *filesystem_ferndrive() { return filesystem_present() ? &_ferndrive_mount : nullptr; }

void filesystem_vm_start() {
    if (!filesystem_present()) {
        return;  // no volume: "/" is the virtual root, nothing to change into
    }
    _ferndrive_vfs.next = nullptr;
    OX_STATE_VM(vfs_mount_table) = &_ferndrive_vfs;
    OX_STATE_VM(vfs_cur) = &_ferndrive_vfs;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir("/");
        nlr_pop();
    } else {
        OX_STATE_VM(cwd_path) = "/";
    }
}

namespace {

// The first mount record of the table that lies on the collected heap.
ox_vfs_mount_t *first_heap_mount() {
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (gc_ptr_on_heap(vfs)) {
            return vfs;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// Unmounts one volume; when its umount() raises, the record is unlinked
// all the same. Apart from the walk, which a raise must not see through.
[[gnu::noinline]] void unmount(ox_vfs_mount_t *found) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_vfs_umount(found->obj);
        nlr_pop();
        return;
    }
    ox_vfs_mount_t **link = &OX_STATE_VM(vfs_mount_table);
    while (*link != nullptr && *link != found) {
        link = &(*link)->next;
    }
    if (*link == found) {
        *link = found->next;
    }
}

}  // namespace

void filesystem_vm_stop() {
    // Volumes on the heap are the program's; the walk starts over after
    // each unmount, since the umount() call may change the table.
    for (ox_vfs_mount_t *found = first_heap_mount(); found != nullptr; found = first_heap_mount()) {
        unmount(found);
    }
    ox_vfs_mount_t *last = OX_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    OX_STATE_VM(vfs_cur) = last;
}

fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount) {
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path_in, path_under_mount);
    if (vfs == OX_VFS_NONE) {
        return nullptr;
    }
    if (vfs == OX_VFS_ROOT) {
        *path_under_mount = path_in;
        return filesystem_ferndrive();
    }
    // The lookup has put the path inside the mount in *path_under_mount.
    if (ox_obj_get_type(vfs->obj) != &ox_fat_vfs_type) {
        return nullptr;
    }
    return static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(vfs->obj));
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    if (filesystem_present()) {
        filesystem_set_writable_by_usb(&_ferndrive_mount, usb_writable);
    }
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    if (filesystem_present()) {
        filesystem_set_concurrent_write_protection(&_ferndrive_mount, concurrent_write_protection);
    }
}

// storage.erase_filesystem: the drive made afresh, then a normal start.
void port_erase_filesystem() {
    ox_hal_delay_ms(1000);
    (void)filesystem_init(false, true);
    safe_mode_on_next_reset(SAFE_MODE_NONE);
    reset_cpu();
}
