// Drives the whole file-system stack over an image that may be hostile:
// the image is mounted as the root volume through VfsFat over a native
// block device in memory, then Python code walks it with os (bounded in
// depth and entries), reads and seeks every file with open(), and writes,
// renames and removes. Shared by the fuzz target and the unit test of
// mutated images; it checks nothing itself, it only has to end without a
// fault, a sanitizer report or an access outside the image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/portfile.h"
#include "py/runtime.h"
#include "py/state.h"

namespace vfs_exercise {

struct Drive {
    std::vector<uint8_t> data;
    fs_user_mount_t vfs;
    ox_vfs_mount_t mount;
    void (*outside)();  // called for an access outside the image
};

inline Drive *drive_of(ox_obj_t self) { return static_cast<Drive *>(OX_OBJ_TO_PTR(self)); }

inline bool inside(Drive *d, uint32_t block, uint32_t n) {
    if (uint64_t(block) + n > d->data.size() / 512) {
        d->outside();
        return false;
    }
    return true;
}

inline int drive_read(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t n) {
    Drive *d = drive_of(self);
    if (!inside(d, block, n)) {
        return 1;
    }
    memcpy(buf, d->data.data() + size_t(block) * 512, size_t(n) * 512);
    return 0;
}

inline int drive_write(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t n) {
    Drive *d = drive_of(self);
    if (!inside(d, block, n)) {
        return 1;
    }
    memcpy(d->data.data() + size_t(block) * 512, buf, size_t(n) * 512);
    return 0;
}

inline bool drive_ioctl(ox_obj_t self, uint32_t cmd, uint32_t, uint32_t *out) {
    *out = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_INIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = uint32_t(drive_of(self)->data.size() / 512);
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        default:
            return false;
    }
}

// The Python half: every step may fail with any exception, which only ends
// that step.
inline const char *const kScript = R"PY(
import os, storage

def walk(p, depth, budget):
    if depth > 5:
        return budget
    try:
        names = os.listdir(p)
    except Exception:
        return budget
    for n in names[:40]:
        budget -= 1
        if budget <= 0:
            return 0
        q = (p if p.endswith('/') else p + '/') + n
        try:
            st = os.stat(q)
            if st[0] & 0x4000:
                budget = walk(q, depth + 1, budget)
                continue
            with open(q, 'rb') as f:
                f.read(3000)
                f.seek(st[6] // 2)
                f.read(700)
                f.seek(st[6] + 100)
                f.read(10)
            with open(q) as f:
                f.readline()
        except Exception:
            pass
    return budget

walk('/', 0, 300)
vol = storage.getmount('/')
steps = (
    lambda: os.statvfs('/'),
    lambda: vol.label,
    lambda: open('/fz.txt', 'w').write('x' * 1500),
    lambda: open('/fz.txt', 'a').write('y' * 700),
    lambda: os.mkdir('/fzdir'),
    lambda: os.rename('/fz.txt', '/fzdir/fz2.txt'),
    lambda: open('/fzdir/fz2.txt', 'r+b').seek(5000),
    lambda: os.utime('/fzdir/fz2.txt', (0, 1700000000)),
    lambda: os.remove('/fzdir/fz2.txt'),
    lambda: os.rmdir('/fzdir'),
    lambda: setattr(vol, 'label', 'FUZZ'),
    lambda: walk('/', 0, 100),
)
for step in steps:
    try:
        step()
    except Exception:
        pass
)PY";

// Makes d->vfs a FAT volume record (not yet mounted) over d->data, as the
// board's built-in one is set up: a record outside the heap with a native
// block device.
inline void attach(Drive *d, void (*outside)()) {
    d->outside = outside;
    // The mount number carries on, so that a file left open by an earlier
    // run is stale on this image.
    uint16_t id = d->vfs.fatfs.id;
    memset(&d->vfs, 0, sizeof d->vfs);
    d->vfs.fatfs.id = id;
    d->vfs.base.type = &ox_fat_vfs_type;
    ox_vfs_blockdev_init_native(&d->vfs.blockdev, OX_OBJ_FROM_PTR(d), drive_read, drive_write, drive_ioctl);
    d->vfs.fatfs.drv = &d->vfs;
}

// Mounts image as the root volume of the running VM and runs the script;
// false when the image holds no volume that mounts.
inline bool run(Drive *d, const uint8_t *image, size_t size, void (*outside)()) {
    d->data.assign(image, image + size);
    d->data.resize((size + 511) / 512 * 512);
    attach(d, outside);
    if (f_mount(&d->vfs.fatfs) != FR_OK) {
        return false;
    }
    d->mount = {"/", 1, OX_OBJ_FROM_PTR(&d->vfs), nullptr};
    OX_STATE_VM(vfs_mount_table) = &d->mount;
    OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
    OX_STATE_VM(cwd_path) = "/";
    ox_port_file_register(&ox_vfs_port_file);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_dict_t *globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<vfs>"), kScript, strlen(kScript), 0);
        ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, globals, globals);
        nlr_pop();
    }
    // Files the script left open are closed while the image is still there.
    gc_collect();
    OX_STATE_VM(vfs_mount_table) = nullptr;
    OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
    ox_port_file_register(nullptr);
    return true;
}

}  // namespace vfs_exercise
