// The block-device record through which the FAT layer reaches a drive: a
// native device (C functions, such as the board's internal flash) or a
// Python object with readblocks, writeblocks and ioctl (or sync and count)
// methods, and the calls that read, write and ask it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Flags of the record.
enum : uint16_t {
    OX_BLOCKDEV_FLAG_NATIVE = 0x0001,      // the call frames hold C functions
    OX_BLOCKDEV_FLAG_FREE_OBJ = 0x0002,    // the record lives in a heap object
    OX_BLOCKDEV_FLAG_HAVE_IOCTL = 0x0004,  // the device answers ioctl (else sync and count)
    OX_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x0008,
    // The write arbitration between the USB host and Python (extmod/vfs_fat.h).
    OX_BLOCKDEV_FLAG_USB_WRITABLE = 0x0010,
    OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x0020,
    OX_BLOCKDEV_FLAG_LOCKED = 0x0040,
    OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x0080,
};

// Ioctl commands.
enum : uint32_t {
    OX_BLOCKDEV_IOCTL_INIT = 1,
    OX_BLOCKDEV_IOCTL_DEINIT = 2,
    OX_BLOCKDEV_IOCTL_SYNC = 3,
    OX_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    OX_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    OX_BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};

// A native device's functions: 0 on success; ioctl answers whether it
// handled the command and puts its answer in *out_value.
typedef int (*ox_vfs_blockdev_rw_fun_t)(ox_obj_t self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
typedef bool (*ox_vfs_blockdev_ioctl_fun_t)(ox_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *out_value);

// Each call frame is [method, self, arguments...]; a native device keeps
// its C function in slot 2. writeblocks[0] is null when the device cannot
// write.
struct ox_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    ox_obj_t readblocks[5];
    ox_obj_t writeblocks[5];
    union {
        ox_obj_t ioctl[4];  // with OX_BLOCKDEV_FLAG_HAVE_IOCTL
        struct {
            ox_obj_t sync[2];   // [0] null when the device has no sync
            ox_obj_t count[2];
        } old;
    } u;
    // The first exception a Python device raised during the current FAT
    // call, held here (the record lives in a heap object, so the collector
    // keeps it) until the binding raises it once the FAT call has returned:
    // the FAT layer itself is never unwound halfway.
    ox_obj_t pending_exception;
};

// The native frames store C functions in object slots.
static inline ox_obj_t ox_vfs_blockdev_fun_to_obj(ox_vfs_blockdev_rw_fun_t f) { return reinterpret_cast<ox_obj_t>(f); }
static inline ox_obj_t ox_vfs_blockdev_fun_to_obj(ox_vfs_blockdev_ioctl_fun_t f) { return reinterpret_cast<ox_obj_t>(f); }

// Makes the record a native device of 512-byte blocks with an ioctl: the
// three functions get device as their self.
void ox_vfs_blockdev_init_native(ox_vfs_blockdev_t *self, ox_obj_t device, ox_vfs_blockdev_rw_fun_t read,
                                 ox_vfs_blockdev_rw_fun_t write, ox_vfs_blockdev_ioctl_fun_t ioctl);

// Makes the record use the Python object bdev: readblocks is required,
// writeblocks optional; with ioctl the record has HAVE_IOCTL, without it
// sync is optional and count required (AttributeError when missing).
void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev);

// Read or write num_blocks blocks at block_num through the device: 0, or a
// negative errno (-OX_EROFS when the device cannot write). An exception of
// a Python device becomes -OX_EIO and is kept in pending_exception.
[[nodiscard]] int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, uint8_t *buf);
[[nodiscard]] int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks,
                                        const uint8_t *buf);
// The device's answer to cmd: a small int, or None when it has no answer
// (or did not handle the command). An exception of a Python device gives
// OX_OBJ_NULL and is kept in pending_exception.
ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);

// Raises and clears the exception a Python device raised, if any.
void ox_vfs_blockdev_raise_pending(ox_vfs_blockdev_t *self);
