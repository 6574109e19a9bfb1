// The drive's block device: disk numbering with the synthetic boot record
// in front of the flash blocks of the port layer, the ioctl answers, the
// dirty flag and the flush.
#include "supervisor/shared/flash.h"

#include <cstring>

#include "lib/fat/fat.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/tick.h"

namespace {

bool filesystem_dirty;

void store32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void flash_make_boot_record(uint8_t record[512]) {
    memset(record, 0, 512);
    uint32_t count = supervisor_flash_get_block_count();
    uint8_t *entry = record + 0x1BE;
    entry[0] = 0x00;  // not bootable
    // Start and end CHS: not meaningful (0xFF when there are blocks at all).
    uint8_t chs = count != 0 ? 0xFF : 0x00;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;  // FAT16
    entry[5] = entry[6] = entry[7] = chs;
    store32(entry + 8, 1);      // first sector of the partition
    store32(entry + 12, count);  // sectors in the partition
    record[510] = 0x55;
    record[511] = 0xAA;
}

// Every block of a transfer lies on the drive, or none is moved.
static bool flash_range_ok(uint32_t block_num, uint32_t num_blocks) {
    return block_num < FLASH_DISK_BLOCK_COUNT && num_blocks <= FLASH_DISK_BLOCK_COUNT - block_num;
}

int flash_read_blocks(ox_obj_t self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks) {
    (void)self;
    if (!flash_range_ok(block_num, num_blocks)) {
        return 1;
    }
    if (num_blocks == 0) {
        return 0;
    }
    if (block_num == 0) {
        flash_make_boot_record(dest);
        if (num_blocks == 1) {
            return 0;
        }
        return int(supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, num_blocks - 1));
    }
    return int(supervisor_flash_read_blocks(dest, block_num - 1, num_blocks));
}

int flash_write_blocks(ox_obj_t self, uint8_t *src, uint32_t block_num, uint32_t num_blocks) {
    (void)self;
    if (!flash_range_ok(block_num, num_blocks)) {
        return 1;
    }
    if (num_blocks == 0) {
        return 0;
    }
    if (block_num == 0) {
        // The boot record is made, not stored: a write of it is done only
        // when it would leave it as it is.
        uint8_t record[FILESYSTEM_BLOCK_SIZE];
        flash_make_boot_record(record);
        if (memcmp(record, src, sizeof(record)) != 0) {
            return 1;
        }
        src += FILESYSTEM_BLOCK_SIZE;
        block_num = 1;
        if (--num_blocks == 0) {
            return 0;
        }
    }
    uint32_t result = supervisor_flash_write_blocks(src, block_num - 1, num_blocks);
    supervisor_flash_mark_dirty();
    return int(result);
}

bool flash_ioctl(ox_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *out_value) {
    (void)arg;
    *out_value = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = 1 + supervisor_flash_get_block_count();
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out_value = uint32_t(static_cast<ox_vfs_blockdev_t *>(OX_OBJ_TO_PTR(self))->block_size);
            return true;
        default:
            return false;  // BLOCK_ERASE among them
    }
}

bool supervisor_flash_is_dirty() { return filesystem_dirty; }

void supervisor_flash_mark_dirty() {
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
}

// The data is in the flash already: the flush only makes code run from the
// drive's region fetch afresh, and releases the tick request.
void supervisor_flash_flush() {
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    port_internal_flash_flush();
}

void supervisor_flash_release_cache() { supervisor_flash_flush(); }

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ox_fat_vfs_type;
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = FILESYSTEM_BLOCK_SIZE;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;  // the first partition of the boot record
    ox_obj_t self = OX_OBJ_FROM_PTR(&vfs->blockdev);
    vfs->blockdev.readblocks[0] = ox_const_none;
    vfs->blockdev.readblocks[1] = self;
    vfs->blockdev.readblocks[2] = ox_vfs_blockdev_fun_to_obj(flash_read_blocks);
    vfs->blockdev.writeblocks[0] = ox_const_none;
    vfs->blockdev.writeblocks[1] = self;
    vfs->blockdev.writeblocks[2] = ox_vfs_blockdev_fun_to_obj(flash_write_blocks);
    vfs->blockdev.u.ioctl[0] = ox_const_none;
    vfs->blockdev.u.ioctl[1] = self;
    vfs->blockdev.u.ioctl[2] = ox_vfs_blockdev_fun_to_obj(flash_ioctl);
}
