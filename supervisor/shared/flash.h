// The drive's block device over the internal flash: the disk the FAT layer
// and the USB host see, whose block 0 is a boot record made on every read
// (one FAT16 partition over the flash blocks) and whose blocks 1-256 are
// the flash blocks 0-255; the dirty flag and the flush.
#pragma once

#include <cstdint>

#include "extmod/vfs_fat.h"

// Disk blocks: the boot record and the 256 flash blocks.
#define FLASH_DISK_BLOCK_COUNT (257u)

// The block-device functions of the drive (self is its block-device
// record). 0 on success; 1 for a range that does not lie on the disk, or
// a write of block 0 that would change the boot record (which stays as it
// is made). A write of block 0 with the record's own bytes is accepted.
[[nodiscard]] int flash_read_blocks(ox_obj_t self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks);
[[nodiscard]] int flash_write_blocks(ox_obj_t self, uint8_t *src, uint32_t block_num, uint32_t num_blocks);
[[nodiscard]] bool flash_ioctl(ox_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *out_value);

// The boot record of disk block 0.
void flash_make_boot_record(uint8_t record[512]);

// True from the first block write after a flush until the next flush
// (which releases the periodic tick the first write asked for).
[[nodiscard]] bool supervisor_flash_is_dirty();
void supervisor_flash_mark_dirty();
void supervisor_flash_flush();
void supervisor_flash_release_cache();

// Makes vfs a FAT volume over the internal flash, mounted from partition 1
// of the boot record.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
