// The block-device calls of the FAT layer: a native device's C functions,
// or the readblocks/writeblocks/ioctl methods of a Python object, which get
// a memoryview over the blocks. Exceptions of a Python device never unwind
// through the FAT layer: they are caught here, reported as an I/O error to
// the FAT call, and raised by the binding once that call has returned.
#include "extmod/vfs_blockdev.h"

#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"


// ---- Calls into a Python device ------------------------------------------------------

namespace {

// Keeps the first exception of the current FAT call.
void keep_exception(ox_vfs_blockdev_t *self, ox_obj_t exc) {
    if (self->pending_exception == OX_OBJ_NULL) {
        self->pending_exception = exc;
    }
}

// A view of len bytes at buf for the device's methods.
ox_obj_t block_view(uint8_t *buf, size_t len, bool writable) {
    return ox_obj_new_memoryview(static_cast<byte>('B' | (writable ? OX_OBJ_ARRAY_TYPECODE_FLAG_RW : 0)), len, buf);
}

// Calls frame[0..1] with n_args of (arg1, arg2) under a handler: the
// result, or OX_OBJ_NULL with the exception kept.
ox_obj_t call_protected(ox_vfs_blockdev_t *self, const ox_obj_t *frame, ox_obj_t arg1, ox_obj_t arg2, size_t n_args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t args[4] = {frame[0], frame[1], arg1, arg2};
        ox_obj_t ret = ox_call_method_n_kw(n_args, 0, args);
        nlr_pop();
        return ret;
    }
    keep_exception(self, static_cast<ox_obj_t>(nlr.ret_val));
    return OX_OBJ_NULL;
}

// readblocks(block_num, view) or writeblocks(block_num, view) over a view
// of the blocks, all under one handler (making the view may raise
// MemoryError). None is success, an int of at most 0 is returned as it is,
// a positive one means an invalid argument.
int python_rw(ox_vfs_blockdev_t *self, const ox_obj_t *frame, uint32_t block_num, uint32_t num_blocks, uint8_t *buf,
              bool writable) {
    size_t len;
    if (__builtin_mul_overflow(static_cast<size_t>(num_blocks), self->block_size, &len)) {
        return -OX_EINVAL;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t args[4] = {frame[0], frame[1], ox_obj_new_int_from_uint(block_num), block_view(buf, len, writable)};
        ox_obj_t ret = ox_call_method_n_kw(2, 0, args);
        ox_int_t value = ret == ox_const_none ? 0 : ox_obj_get_int(ret);
        nlr_pop();
        return value > 0 ? -OX_EINVAL : static_cast<int>(value);
    }
    keep_exception(self, static_cast<ox_obj_t>(nlr.ret_val));
    return -OX_EIO;
}

}  // namespace

// ---- The calls ---------------------------------------------------------------------

void ox_vfs_blockdev_init_native(ox_vfs_blockdev_t *self, ox_obj_t device, ox_vfs_blockdev_rw_fun_t read,
                                 ox_vfs_blockdev_rw_fun_t write, ox_vfs_blockdev_ioctl_fun_t ioctl) {
    self->flags |= OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    self->block_size = 512;
    self->readblocks[0] = self->writeblocks[0] = self->u.ioctl[0] = ox_const_none;
    self->readblocks[1] = self->writeblocks[1] = self->u.ioctl[1] = device;
    self->readblocks[2] = ox_vfs_blockdev_fun_to_obj(read);
    self->writeblocks[2] = ox_vfs_blockdev_fun_to_obj(write);
    self->u.ioctl[2] = ox_vfs_blockdev_fun_to_obj(ioctl);
}

void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev) {
    ox_load_method(bdev, OX_QSTR_readblocks, self->readblocks);
    ox_load_method_maybe(bdev, OX_QSTR_writeblocks, self->writeblocks);
    ox_load_method_maybe(bdev, OX_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != OX_OBJ_NULL) {
        self->flags |= OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        ox_load_method_maybe(bdev, OX_QSTR_sync, self->u.old.sync);
        ox_load_method(bdev, OX_QSTR_count, self->u.old.count);
    }
}

int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, uint8_t *buf) {
    if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
        auto f = reinterpret_cast<ox_vfs_blockdev_rw_fun_t>(self->readblocks[2]);
        return f(self->readblocks[1], buf, block_num, num_blocks) == 0 ? 0 : -OX_EIO;
    }
    return python_rw(self, self->readblocks, block_num, num_blocks, buf, true);
}

int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, const uint8_t *buf) {
    if (self->writeblocks[0] == OX_OBJ_NULL && !(self->flags & OX_BLOCKDEV_FLAG_NATIVE)) {
        return -OX_EROFS;
    }
    if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
        auto f = reinterpret_cast<ox_vfs_blockdev_rw_fun_t>(self->writeblocks[2]);
        if (f == nullptr) {
            return -OX_EROFS;
        }
        return f(self->writeblocks[1], const_cast<uint8_t *>(buf), block_num, num_blocks) == 0 ? 0 : -OX_EIO;
    }
    // The device only reads the view.
    return python_rw(self, self->writeblocks, block_num, num_blocks, const_cast<uint8_t *>(buf), false);
}

ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    if (self->flags & OX_BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
            auto f = reinterpret_cast<ox_vfs_blockdev_ioctl_fun_t>(self->u.ioctl[2]);
            uint32_t out = 0;
            if (!f(self->u.ioctl[1], cmd, arg, &out)) {
                return ox_const_none;
            }
            return ox_obj_new_int_from_uint(out);
        }
        return call_protected(self, self->u.ioctl, OX_OBJ_NEW_SMALL_INT(cmd), ox_obj_new_int_from_uint(arg), 2);
    }
    if (cmd == OX_BLOCKDEV_IOCTL_SYNC) {
        if (self->u.old.sync[0] != OX_OBJ_NULL) {
            return call_protected(self, self->u.old.sync, OX_OBJ_NULL, OX_OBJ_NULL, 0);
        }
    } else if (cmd == OX_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        return call_protected(self, self->u.old.count, OX_OBJ_NULL, OX_OBJ_NULL, 0);
    }
    return ox_const_none;
}

void ox_vfs_blockdev_raise_pending(ox_vfs_blockdev_t *self) {
    ox_obj_t exc = self->pending_exception;
    if (exc != OX_OBJ_NULL) {
        self->pending_exception = OX_OBJ_NULL;
        nlr_raise(exc);
    }
}
