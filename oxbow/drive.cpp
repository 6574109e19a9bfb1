// The bare VM's drive: a native block device over the port's drive image
// (ports/host/host.h), mounted as the root volume so that scripts see the
// same VFS, FAT binding and files as on the board.
#include "oxbow/drive.h"

#include <cstdio>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "extmod/vfs_os.h"
#include "ports/host/host.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/portfile.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

const char *image_name;
fs_user_mount_t drive;
ox_vfs_mount_t drive_mount;

int image_read(ox_obj_t self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks) {
    (void)self;
    return host_drive_image_read(buf, block_num, num_blocks) ? 0 : 1;
}

int image_write(ox_obj_t self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks) {
    (void)self;
    return host_drive_image_write(buf, block_num, num_blocks) ? 0 : 1;
}

bool image_ioctl(ox_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *out_value) {
    (void)self;
    (void)arg;
    *out_value = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_INIT:
            return true;
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            return host_drive_image_sync();
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = host_drive_image_blocks();
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out_value = FAT_SECTOR_SIZE;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool oxbow_drive_open(const char *image_path) {
    image_name = image_path;
    return host_drive_image_open(image_path);
}

bool oxbow_drive_mount() {
    memset(&drive, 0, sizeof(drive));
    drive.base.type = &ox_fat_vfs_type;
    ox_vfs_blockdev_init_native(&drive.blockdev, OX_OBJ_FROM_PTR(&drive.blockdev), image_read, image_write, image_ioctl);
    drive.fatfs.drv = &drive;
    drive.fatfs.part = 0;  // a bare volume, or the first partition of a table
    FRESULT res = f_mount(&drive.fatfs);
    if (res != FR_OK) {
        fprintf(stderr, "oxbow: drive image '%s' holds no FAT volume that can be mounted (%s)\n", image_name,
                res == FR_NO_FILESYSTEM ? "no file system" : "read error");
        return false;
    }
    // No USB host: the drive is Python's to write, under the same
    // arbitration as the board's (storage.remount switches it).
    filesystem_set_concurrent_write_protection(&drive, true);
    drive_mount = {"/", 1, OX_OBJ_FROM_PTR(&drive), nullptr};
    OX_STATE_VM(vfs_mount_table) = &drive_mount;
    OX_STATE_VM(vfs_cur) = &drive_mount;
    host_set_drive(&drive);
    ox_port_file_register(&ox_vfs_port_file);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir("/");
        ox_obj_t path[3] = {OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY), ox_obj_new_str("/", 1), ox_obj_new_str("/lib", 4)};
        OX_STATE_VM(sys_mutable)[0] = ox_obj_new_list(3, path);
        nlr_pop();
    } else {
        fprintf(stderr, "oxbow: drive image '%s' cannot be used\n", image_name);
        return false;
    }
    return true;
}

void oxbow_drive_close() {
    host_drive_image_close();
    host_set_drive(nullptr);
}
