// Files on a FAT volume: the mode parser, open (with the write lock and the
// fast-seek table), the stream functions behind the FileIO and
// TextIOWrapper types, and their methods.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// An open file: the volume (which keeps it alive and owns the lock), the
// FAT file record (fp.fs is null once closed), whether this file holds one
// of the volume's write locks, and whether every write goes to the end.
struct fat_file_obj_t {
    ox_obj_base_t base;
    fs_user_mount_t *vfs;
    FIL fp;
    bool holds_lock;
    bool append;
};

fat_file_obj_t *get_file(ox_obj_t self_in) { return static_cast<fat_file_obj_t *>(OX_OBJ_TO_PTR(self_in)); }

void check_open(const fat_file_obj_t *self) {
    if (self->fp.fs == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("I/O operation on closed file"));
    }
}

// The stream's answer to a FAT result: the byte count, or an error with
// its errno (after the exception of a Python block device, if any).
ox_uint_t stream_result(fat_file_obj_t *self, FRESULT res, ox_uint_t count, int *errcode) {
    ox_vfs_blockdev_raise_pending(&self->vfs->blockdev);
    if (res != FR_OK) {
        *errcode = fat_vfs_errno(res);
        return OX_STREAM_ERROR;
    }
    return count;
}

FRESULT file_close(fat_file_obj_t *self) {
    FRESULT res = FR_OK;
    if (self->fp.fs != nullptr) {
        res = f_close(&self->fp);
        self->fp.fs = nullptr;
    }
    if (self->holds_lock) {
        self->holds_lock = false;
        filesystem_unlock(self->vfs);
    }
    return res;
}

// ---- The stream functions --------------------------------------------------------------

ox_uint_t file_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    fat_file_obj_t *self = get_file(self_in);
    check_open(self);
    unsigned got = 0;
    FRESULT res = f_read(&self->fp, buf, static_cast<unsigned>(size), &got);
    return stream_result(self, res, got, errcode);
}

ox_uint_t file_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    fat_file_obj_t *self = get_file(self_in);
    check_open(self);
    FRESULT res = FR_OK;
    if (self->append && f_tell(&self->fp) != f_size(&self->fp)) {
        res = f_lseek(&self->fp, f_size(&self->fp));
    }
    unsigned written = 0;
    if (res == FR_OK) {
        res = f_write(&self->fp, buf, static_cast<unsigned>(size), &written);
    }
    ox_uint_t n = stream_result(self, res, written, errcode);
    if (n != OX_STREAM_ERROR && n < size) {
        *errcode = OX_ENOSPC;  // the volume is full
        return OX_STREAM_ERROR;
    }
    return n;
}

// The new position of a seek. A position below 0, or beyond what the
// position (a machine word) or a FAT file can hold, is refused (EINVAL):
// it must not wrap around. A position past the end takes no clusters; a
// later write fills the gap with zeros.
ox_uint_t file_seek(fat_file_obj_t *self, ox_stream_seek_t *s, int *errcode) {
    int64_t base = 0;
    if (s->whence == 1) {
        base = f_tell(&self->fp);
    } else if (s->whence == 2) {
        base = f_size(&self->fp);
    } else if (s->whence != 0) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    int64_t pos = base + s->offset;
    if (pos < 0 || pos > INTPTR_MAX) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    FRESULT res = f_lseek(&self->fp, static_cast<uint32_t>(pos));
    if (stream_result(self, res, 0, errcode) == OX_STREAM_ERROR) {
        return OX_STREAM_ERROR;
    }
    s->offset = static_cast<ox_int_t>(f_tell(&self->fp));
    return 0;
}

ox_uint_t file_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    fat_file_obj_t *self = get_file(self_in);
    if (request == OX_STREAM_CLOSE) {
        return stream_result(self, file_close(self), 0, errcode);
    }
    switch (request) {
        case OX_STREAM_SEEK:
            check_open(self);
            return file_seek(self, reinterpret_cast<ox_stream_seek_t *>(arg), errcode);
        case OX_STREAM_FLUSH:
            check_open(self);
            return stream_result(self, f_sync(&self->fp), 0, errcode);
        default:
            // Also the buffer-size question: the source reader then takes
            // its default.
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

// ---- The types ---------------------------------------------------------------------------

void file_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<io.%q %p>", static_cast<qstr>(ox_obj_get_type(self_in)->name), OX_OBJ_TO_PTR(self_in));
}

// The finaliser: an unreferenced file is closed, its errors dropped.
ox_obj_t file_del(ox_obj_t self_in) {
    fat_file_obj_t *self = get_file(self_in);
    (void)file_close(self);
    self->vfs->blockdev.pending_exception = OX_OBJ_NULL;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

const ox_rom_map_elem_t file_locals_dict_table[] = {
    OX_STREAM_TRANSFER_METHODS(&ox_stream_read_obj, &ox_stream_readinto_obj, &ox_stream_readline_obj,
                               &ox_stream_write_obj),
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&file_del_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream__exit___obj)},
};
OX_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

const ox_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
const ox_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_fileio, OX_QSTR_FileIO, OX_TYPE_FLAG_ITER_IS_STREAM, print, file_print,
                         protocol, &fileio_stream_p, locals_dict, &file_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_textio, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_IS_STREAM, print,
                         file_print, protocol, &textio_stream_p, locals_dict, &file_locals_dict);

// ---- Modes and open ------------------------------------------------------------------------

bool fat_vfs_parse_mode(const char *mode, size_t len, fat_vfs_mode_t *out) {
    unsigned kinds = 0, pluses = 0, types = 0;
    uint8_t flags = 0;
    bool text = true;
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
            case 'r':
                flags = FA_READ;
                kinds++;
                break;
            case 'w':
                flags = FA_WRITE | FA_CREATE_ALWAYS;
                kinds++;
                break;
            case 'x':
                flags = FA_WRITE | FA_CREATE_NEW;
                kinds++;
                break;
            case 'a':
                flags = FA_WRITE | FA_OPEN_APPEND;
                kinds++;
                break;
            case '+':
                pluses++;
                break;
            case 'b':
                text = false;
                types++;
                break;
            case 't':
                text = true;
                types++;
                break;
            default:
                return false;
        }
    }
    if (kinds != 1 || pluses > 1 || types > 1) {
        return false;
    }
    out->flags = static_cast<uint8_t>(flags | (pluses ? FA_READ | FA_WRITE : 0));
    out->text = text;
    return true;
}

namespace {

// The fast-seek table of a file opened for reading: its size is asked with
// a table of two words, then a table of that size is built if memory
// allows. Without one the file reads all the same.
// A build that fails leaves the file as it was before (the FAT layer would
// otherwise refuse further work on it), and the drive's error shows on the
// first read that meets it.
void build_fast_seek(fat_file_obj_t *self) {
    const FIL before = self->fp;
    uint32_t probe[2] = {2, 0};
    self->fp.cltbl = probe;
    FRESULT res = f_lseek(&self->fp, CREATE_LINKMAP);
    self->fp.cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE) {
        if (res != FR_OK) {
            self->fp = before;  // a chain that cannot be walked now
        }
        return;  // FR_OK: a file without clusters needs no table
    }
    uint32_t needed = probe[0];
    if (needed > SIZE_MAX / sizeof(uint32_t)) {
        return;
    }
    uint32_t *table = static_cast<uint32_t *>(m_malloc_maybe(static_cast<size_t>(needed) * sizeof(uint32_t)));
    if (table == nullptr) {
        return;
    }
    table[0] = needed;
    self->fp.cltbl = table;
    if (f_lseek(&self->fp, CREATE_LINKMAP) != FR_OK) {
        self->fp = before;
    }
}

}  // namespace

ox_obj_t fat_vfs_open(fs_user_mount_t *vfs, ox_obj_t path_in, ox_obj_t mode_in, ox_obj_t name) {
    size_t mode_len;
    const char *mode = ox_obj_str_get_data(mode_in, &mode_len);
    fat_vfs_mode_t m;
    if (!fat_vfs_parse_mode(mode, mode_len, &m)) {
        ox_arg_error_invalid(OX_QSTR_mode);
    }
    const char *path = ox_vfs_path_str(path_in);
    bool writes = (m.flags & FA_WRITE) != 0;
    if (writes && !filesystem_is_writable_by_python(vfs)) {
        ox_raise_OSError(OX_EROFS);
    }
    fat_file_obj_t *self =
        ox_obj_malloc_with_finaliser(fat_file_obj_t, m.text ? &ox_type_vfs_fat_textio : &ox_type_vfs_fat_fileio);
    self->vfs = vfs;
    memset(&self->fp, 0, sizeof(self->fp));
    self->holds_lock = false;
    self->append = (m.flags & FA_OPEN_APPEND) == FA_OPEN_APPEND;
    if (writes && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) {
        if (vfs->lock_count >= FILESYSTEM_LOCK_MAX) {
            ox_raise_OSError(OX_EMFILE);
        }
        if (!filesystem_lock(vfs)) {
            ox_raise_OSError(OX_EROFS);  // the USB host holds the drive
        }
        self->holds_lock = true;
    }
    FRESULT res = fat_vfs_retry_after_collect([&] { return f_open(&vfs->fatfs, &self->fp, path, m.flags); });
    if (res == FR_OK && !writes && vfs->fatfs.open_files[self->fp.slot].writer && gc_alloc_possible()) {
        // A writer dropped without close has not yet given the entry its
        // size: let the collector close it, then read what it wrote.
        (void)f_close(&self->fp);
        gc_collect();
        res = f_open(&vfs->fatfs, &self->fp, path, m.flags);
    }
    if (res != FR_OK) {
        self->fp.fs = nullptr;
        (void)file_close(self);
        ox_vfs_blockdev_raise_pending(&vfs->blockdev);
        int err = fat_vfs_errno(res);
        FILINFO fno;
        if ((res == FR_NO_FILE || res == FR_DENIED) && f_stat(&vfs->fatfs, path, &fno) == FR_OK &&
            (fno.fattrib & AM_DIR)) {
            err = OX_EISDIR;  // a directory is there, not nothing
        }
        vfs->blockdev.pending_exception = OX_OBJ_NULL;
        if (res == FR_NO_PATH && fat_vfs_blocked_by_file(vfs, path, false)) {
            err = OX_ENOTDIR;  // a file stands on the way
        }
        ox_raise_OSError_errno_str(err, name);
    }
    if (!writes) {
        build_fast_seek(self);
        vfs->blockdev.pending_exception = OX_OBJ_NULL;
    }
    return OX_OBJ_FROM_PTR(self);
}
