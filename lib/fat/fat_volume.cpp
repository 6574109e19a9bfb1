// The volume: mounting (boot sector and partition checks), the one-sector
// window, bounded sector access, FAT entries, cluster allocation and
// freeing, FSInfo, and the volume-wide calls f_mount, f_umount, f_getfree.
#include <cstring>

#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// With entries 0 and 1 unused, 4084 clusters are numbered 2 to 4085 (0xFF5), which stays below the
// FAT12 bad-cluster mark 0xFF7. The two limits below keep the same distance from their own marks,
// so a cluster number cannot be mistaken for a mark.
constexpr uint32_t MAX_FAT12 = 4084;  // most clusters a FAT12 volume has
constexpr uint32_t MAX_FAT16 = 65524;
constexpr uint32_t MAX_FAT32 = 0x0FFFFFF5;

// Value written to close a chain. It is the highest of the range that starts at eoc_min, so
// readers compare against eoc_min instead of testing for this exact value.
uint32_t eoc_mark(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}
// Smallest value that means "end of chain".
uint32_t eoc_min(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFF8 : fs->fs_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

// Loads the window without the volume bounds check, because mounting needs sectors before the
// geometry is known. A pending window change is dropped, and winsect names the sector only after a
// successful read.
FRESULT raw_read(FATFS *fs, uint32_t sect) {
    fs->wflag = 0;
    fs->winsect = BAD_SECTOR;
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// What sits at `sect`: 0 a FAT boot sector, 1 a signed sector that is not
// one (a partition table), 2 neither, 3 unreadable.
int check_boot_sector(FATFS *fs, uint32_t sect) {
    if (raw_read(fs, sect) != FR_OK) {
        return 3;
    }
    const uint8_t *w = fs->win;
    bool signed_ = w[BS_SIGNATURE] == 0x55 && w[BS_SIGNATURE + 1] == 0xAA;
    bool jump = w[0] == 0xEB || w[0] == 0xE9 || w[0] == 0xE8;
    uint8_t spc = w[offsetof(bpb_t, sec_per_clus)];
    // The power-of-two test clears the lowest set bit: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // fails. Rejecting 0 here also protects the division by csize in read_geometry.
    if (signed_ && jump && ld16(w + offsetof(bpb_t, bytes_per_sec)) == FAT_SECTOR_SIZE && spc != 0 &&
        (spc & (spc - 1)) == 0 && ld16(w + offsetof(bpb_t, rsvd_sec_cnt)) != 0 &&
        (w[offsetof(bpb_t, num_fats)] == 1 || w[offsetof(bpb_t, num_fats)] == 2)) {
        return 0;
    }
    return signed_ ? 1 : 2;
}

// Reads the geometry of the boot sector in the window (at volbase) and
// checks that every part lies inside the volume and the drive.
FRESULT read_geometry(FATFS *fs, uint32_t volbase, uint32_t disk_sectors) {
    const uint8_t *w = fs->win;
    uint32_t csize = w[offsetof(bpb_t, sec_per_clus)];
    uint32_t nfats = w[offsetof(bpb_t, num_fats)];
    uint32_t rsvd = ld16(w + offsetof(bpb_t, rsvd_sec_cnt));
    uint32_t nroot = ld16(w + offsetof(bpb_t, root_ent_cnt));
    uint32_t fasize = ld16(w + offsetof(bpb_t, fat_sz16));
    // A zero 16-bit FAT size means the 32-bit field holds the size. This only describes the
    // layout; the type itself follows from the cluster count, and the two must agree further down.
    bool fat32_layout = fasize == 0;
    if (fat32_layout) {
        fasize = ld32(w + offsetof(bs32_t, fat_sz32));
    }
    uint32_t tot = ld16(w + offsetof(bpb_t, tot_sec16));
    if (tot == 0) {
        tot = ld32(w + offsetof(bpb_t, tot_sec32));
    }
    if (csize > 128 || fasize == 0 || nroot % ENTRIES_PER_SECTOR != 0) {
        return FR_NO_FILESYSTEM;
    }
    // Sectors ahead of the data area: reserved, FATs, root directory. The sum is 64-bit because a
    // 32-bit FAT size times two could wrap and pass the next test.
    uint64_t sysect = uint64_t(rsvd) + uint64_t(fasize) * nfats + nroot / ENTRIES_PER_SECTOR;
    if (sysect >= tot) {
        return FR_NO_FILESYSTEM;
    }
    // Once volbase + tot fits in 32 bits, every sector number computed inside the volume fits too.
    // A disk_sectors of 0 means the size is unknown, so only the 32-bit limit applies.
    if (uint64_t(volbase) + tot > 0xFFFFFFFFull || (disk_sectors != 0 && uint64_t(volbase) + tot > disk_sectors)) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t nclst = uint32_t((tot - sysect) / csize);
    uint8_t type;
    if (nclst == 0) {
        return FR_NO_FILESYSTEM;
    } else if (nclst <= MAX_FAT12) {
        type = FS_FAT12;
    } else if (nclst <= MAX_FAT16) {
        type = FS_FAT16;
    } else if (nclst <= MAX_FAT32) {
        type = FS_FAT32;
    } else {
        return FR_NO_FILESYSTEM;
    }
    // Clusters are numbered from 2, so n_fatent is one past the highest valid number.
    uint64_t n_fatent = uint64_t(nclst) + 2;
    // Bytes the FAT needs for all entries, FAT12 rounded up: 4086 entries give (12258 + 1) / 2 =
    // 6129 bytes. A FAT smaller than this is refused, so looking up any cluster below n_fatent
    // stays inside the FAT.
    uint64_t need = type == FS_FAT12 ? (n_fatent * 3 + 1) / 2 : n_fatent * (type == FS_FAT16 ? 2 : 4);
    if (uint64_t(fasize) * FAT_SECTOR_SIZE < need) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t fatbase = volbase + rsvd;
    fs->n_fats = uint8_t(nfats);
    if (type == FS_FAT32) {
        if (!fat32_layout || nroot != 0 || ld16(w + offsetof(bs32_t, fs_ver)) != 0) {
            return FR_NO_FILESYSTEM;
        }
        uint32_t root = ld32(w + offsetof(bs32_t, root_clus));
        if (root < 2 || root >= n_fatent) {
            return FR_NO_FILESYSTEM;
        }
        // For FAT32 dirbase is a cluster number; for FAT12/16 it is the first sector of the fixed
        // root directory. Check fs_type before using it.
        fs->dirbase = root;
        uint16_t ext = ld16(w + offsetof(bs32_t, ext_flags));
        if (ext & 0x80) {  // mirroring off: only the active FAT is used
            uint32_t active = ext & 0x0F;
            if (active >= nfats) {
                return FR_NO_FILESYSTEM;
            }
            fatbase += active * fasize;
            // With a count of 1, sync_window makes no second copy, so the inactive FAT is left
            // alone.
            fs->n_fats = 1;
        }
        uint32_t fsi = ld16(w + offsetof(bs32_t, fs_info));
        uint32_t bk = ld16(w + offsetof(bs32_t, bk_boot_sec));
        // 0 stands for "none" in fsi_sect and bk_boot. A sector is accepted only inside the
        // reserved area and past the boot sector, and a backup that coincides with FSInfo is
        // ignored.
        fs->fsi_sect = fsi >= 1 && fsi < rsvd ? volbase + fsi : 0;
        fs->bk_boot = bk >= 1 && bk < rsvd && bk != fsi ? volbase + bk : 0;
    } else {
        if (fat32_layout || nroot == 0) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = volbase + rsvd + fasize * nfats;
        fs->fsi_sect = 0;
        fs->bk_boot = 0;
    }
    // Set only after every check has passed, so a refused volume keeps the type 0 that mount
    // stored. From here on move_window applies the volume bounds, which need the fields below.
    fs->fs_type = type;
    fs->csize = uint16_t(csize);
    fs->n_rootdir = uint16_t(nroot);
    fs->n_fatent = uint32_t(n_fatent);
    fs->fsize = fasize;
    fs->volbase = volbase;
    fs->volsize = tot;
    fs->fatbase = fatbase;
    fs->database = volbase + uint32_t(sysect);
    return FR_OK;
}

// Reads FSInfo (FAT32): the free count and allocation hint are used only
// when the sector is genuine and its numbers fit the volume.
void read_fsinfo(FATFS *fs) {
    // 0x80 means FSInfo must not be written. sync_fs writes only when the flag equals 1, so a
    // later "|= 1" gives 0x81 and still leaves the sector untouched.
    fs->fsi_flag = 0x80;
    if (fs->fs_type != FS_FAT32 || fs->fsi_sect == 0 || move_window(fs, fs->fsi_sect) != FR_OK) {
        return;
    }
    const uint8_t *w = fs->win;
    if (ld32(w + offsetof(fsinfo_t, lead_sig)) != 0x41615252 || ld32(w + offsetof(fsinfo_t, struc_sig)) != 0x61417272 ||
        ld32(w + offsetof(fsinfo_t, trail_sig)) != 0xAA550000) {
        return;
    }
    fs->fsi_flag = 0;
    uint32_t nfree = ld32(w + offsetof(fsinfo_t, free_count));
    uint32_t next = ld32(w + offsetof(fsinfo_t, nxt_free));
    // An "unknown" count of 0xFFFFFFFF fails this test, leaving free_clst as mount set it, and
    // count_free then scans the FAT.
    if (nfree <= fs->n_fatent - 2) {
        fs->free_clst = nfree;
    }
    if (valid_cluster(fs, next)) {
        fs->last_clst = next;
    }
}

// Finds a FAT volume on the drive and fills in fs. The type is zeroed first, so any early return
// leaves the volume unmounted and the next find_volume tries again.
FRESULT mount(FATFS *fs, bool write) {
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = BAD_SECTOR;
    DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (write && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    uint16_t ss = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FAT_SECTOR_SIZE) {
        return FR_DISK_ERR;
    }
    uint32_t disk_sectors = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &disk_sectors) != RES_OK) {
        disk_sectors = 0;  // unknown: the drive bounds its own accesses
    }
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    uint32_t base = 0;
    // With part 0, sector 0 may itself be the boot sector of an unpartitioned drive. With a
    // partition number, sector 0 is taken as a partition table without that check.
    int fmt = fs->part == 0 ? check_boot_sector(fs, 0) : (raw_read(fs, 0) == FR_OK ? 1 : 3);
    if (fmt == 1) {  // a partition table: take the partition asked for, or the first FAT one
        if (fs->win[BS_SIGNATURE] != 0x55 || fs->win[BS_SIGNATURE + 1] != 0xAA) {
            return FR_NO_FILESYSTEM;
        }
        // All four starts are copied out first because check_boot_sector reloads the window and
        // overwrites the table. Entries of type 0 become start 0 and are skipped.
        uint32_t starts[4];
        for (unsigned i = 0; i < 4; i++) {
            const uint8_t *e = fs->win + MBR_TABLE + i * sizeof(mbr_part_t);
            starts[i] = e[offsetof(mbr_part_t, type)] ? ld32(e + offsetof(mbr_part_t, lba_start)) : 0;
        }
        fmt = 2;
        // For part 3 the loop looks at index 2 only; for part 0 it goes through the entries until
        // one holds a FAT boot sector. A read error ends the search and is reported as such.
        for (unsigned i = fs->part ? fs->part - 1 : 0; i < 4; i++) {
            if (starts[i] != 0 && (disk_sectors == 0 || starts[i] < disk_sectors)) {
                base = starts[i];
                fmt = check_boot_sector(fs, base);
            }
            if (fmt == 0 || fmt == 3 || fs->part) {
                break;
            }
        }
    }
    if (fmt == 3) {
        return FR_DISK_ERR;
    }
    if (fmt != 0) {
        return FR_NO_FILESYSTEM;
    }
    FRESULT res = read_geometry(fs, base, disk_sectors);
    if (res != FR_OK) {
        return res;
    }
    // 0xFFFFFFFF marks the free count as unknown, and last_clst 1 makes the first search begin at
    // cluster 2. Both must be set before read_fsinfo, which may replace them.
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 1;
    fs->cdir = 0;
    memset(fs->open_files, 0, sizeof fs->open_files);
    // A new id for each successful mount makes validate refuse objects that carry the id of an
    // earlier one.
    fs->id = uint16_t(fs->id + 1);
    read_fsinfo(fs);
    return FR_OK;
}

}  // namespace

// Reuses the current mount while the drive reports itself initialised, and mounts afresh
// otherwise. Write protection is tested on each call with write set, so a mount made for reading
// does not allow writing.
FRESULT find_volume(FATFS *fs, bool write) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type != 0) {
        DSTATUS st = disk_status(fs->drv);
        if (!(st & STA_NOINIT)) {
            return write && (st & STA_PROTECT) ? FR_WRITE_PROTECTED : FR_OK;
        }
    }
    return mount(fs, write);
}

FRESULT validate(FATFS *fs, uint16_t id) {
    if (fs == nullptr || fs->fs_type == 0 || fs->id != id || (disk_status(fs->drv) & STA_NOINIT)) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// ---- sectors and the window -------------------------------------------------

static bool in_volume(const FATFS *fs, uint32_t sect, unsigned count) {
    // The count is compared first so that volsize - count cannot wrap. With volbase 63, volsize
    // 1000 and count 8, the last accepted start is 1055, covering sectors 1055 to 1062.
    return sect >= fs->volbase && count <= fs->volsize && sect - fs->volbase <= fs->volsize - count;
}

// Goes straight to the drive, so a change still pending in the window is not seen in buf.
FRESULT read_sectors(FATFS *fs, uint8_t *buf, uint32_t sect, unsigned count) {
    if (!in_volume(fs, sect, count)) {
        return FR_INT_ERR;
    }
    return disk_read(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT write_sectors(FATFS *fs, const uint8_t *buf, uint32_t sect, unsigned count) {
    if (!in_volume(fs, sect, count)) {
        return FR_INT_ERR;
    }
    return disk_write(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Writes the window back if it was changed. If the first write fails, wflag stays set and the
// contents are kept for another try.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    FRESULT res = write_sectors(fs, fs->win, fs->winsect, 1);
    if (res != FR_OK) {
        return res;
    }
    fs->wflag = 0;
    // A FAT sector goes to the second copy right after the first.
    if (fs->n_fats == 2 && fs->winsect - fs->fatbase < fs->fsize) {
        // The range test is unsigned: a sector before fatbase wraps to a huge difference and
        // counts as outside the FAT, so only sectors of the first FAT are mirrored.
        res = write_sectors(fs, fs->win, fs->winsect + fs->fsize, 1);
    }
    return res;
}

// Pending changes are flushed before the window moves, so pointers into fs->win are stale after a
// call that changes the sector. If the flush fails, the old sector stays loaded.
FRESULT move_window(FATFS *fs, uint32_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    // A failed read may leave win partly overwritten, so the window belongs to no sector until the
    // read succeeds.
    fs->winsect = BAD_SECTOR;
    res = fs->fs_type ? read_sectors(fs, fs->win, sect, 1)
                      : (disk_read(fs->drv, fs->win, sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR);
    if (res == FR_OK) {
        fs->winsect = sect;
    }
    return res;
}

// Fills the window with zeros for sect without reading it from the drive. The zeros reach the
// drive at the next sync_window or window move.
FRESULT clear_window(FATFS *fs, uint32_t sect) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!in_volume(fs, sect, 1)) {
        return FR_INT_ERR;
    }
    memset(fs->win, 0, sizeof fs->win);
    fs->winsect = sect;
    fs->wflag = 1;
    return FR_OK;
}

// Order matters: the window is flushed first, then FSInfo is updated through that same window, and
// the drive is told to flush last, once all sectors have been handed to it.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res == FR_OK && fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        res = move_window(fs, fs->fsi_sect);
        if (res == FR_OK) {
            st32(fs->win + offsetof(fsinfo_t, free_count), fs->free_clst);
            st32(fs->win + offsetof(fsinfo_t, nxt_free), fs->last_clst);
            fs->wflag = 1;
            res = sync_window(fs);
            if (res == FR_OK) {
                fs->fsi_flag = 0;
            }
        }
    }
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        res = FR_DISK_ERR;
    }
    return res;
}

// ---- FAT entries ------------------------------------------------------------

// Moves the window to byte bc of the FAT (a FAT12 entry spans two bytes
// that may lie in two sectors).
static FRESULT fat_byte(FATFS *fs, uint32_t bc, uint8_t **p) {
    // FAT12 entry c starts at byte c + c / 2. With 512-byte sectors, entry 341 starts at byte 511
    // and ends at byte 512, in the next sector, so each byte gets its own window move.
    FRESULT res = move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE);
    *p = fs->win + bc % FAT_SECTOR_SIZE;
    return res;
}

// Moves the window to the FAT16/32 entry of c (2 or 4 bytes wide).
static FRESULT wide_entry(FATFS *fs, uint32_t c, unsigned width, uint8_t **p) {
    FRESULT res = move_window(fs, fs->fatbase + c / (FAT_SECTOR_SIZE / width));
    *p = fs->win + c % (FAT_SECTOR_SIZE / width) * width;
    return res;
}

FRESULT get_fat(FATFS *fs, uint32_t c, uint32_t *val) {
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            uint8_t *p;
            if ((res = fat_byte(fs, c + c / 2, &p)) != FR_OK) {
                return res;
            }
            uint32_t w = *p;
            if ((res = fat_byte(fs, c + c / 2 + 1, &p)) != FR_OK) {
                return res;
            }
            // Two neighbouring entries share a byte: entry 4 uses bytes 6 and 7, entry 5 uses 7
            // and 8. An odd entry is the upper 12 bits of the pair, an even one the lower 12.
            w |= uint32_t(*p) << 8;
            *val = c & 1 ? w >> 4 : w & 0xFFF;
            return FR_OK;
        }
        default: {
            unsigned width = fs->fs_type == FS_FAT16 ? 2 : 4;
            uint8_t *p;
            if ((res = wide_entry(fs, c, width, &p)) != FR_OK) {
                return res;
            }
            *val = width == 2 ? ld16(p) : ld32(p) & 0x0FFFFFFF;
            return FR_OK;
        }
    }
}

FRESULT put_fat(FATFS *fs, uint32_t c, uint32_t val) {
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            uint8_t *p;
            if ((res = fat_byte(fs, c + c / 2, &p)) != FR_OK) {
                return res;
            }
            *p = c & 1 ? uint8_t((*p & 0x0F) | (val << 4)) : uint8_t(val);
            // Marked before the second byte is fetched, since that may move the window and would
            // otherwise lose this half. For an odd c and value 0xABC, this byte gets 0xC in its
            // upper half and the next becomes 0xAB.
            fs->wflag = 1;
            if ((res = fat_byte(fs, c + c / 2 + 1, &p)) != FR_OK) {
                return res;
            }
            *p = c & 1 ? uint8_t(val >> 4) : uint8_t((*p & 0xF0) | ((val >> 8) & 0x0F));
            fs->wflag = 1;
            return FR_OK;
        }
        default: {
            uint8_t *p;
            if ((res = wide_entry(fs, c, fs->fs_type == FS_FAT16 ? 2 : 4, &p)) != FR_OK) {
                return res;
            }
            if (fs->fs_type == FS_FAT16) {
                st16(p, val);
            } else {
                st32(p, (ld32(p) & 0xF0000000) | (val & 0x0FFFFFFF));  // the top bits are reserved
            }
            fs->wflag = 1;
            return FR_OK;
        }
    }
}

// Follows a chain by one link. The end is reported as *next = 0 with FR_OK; a link that is neither
// an end mark nor a valid cluster is FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, uint32_t c, uint32_t *next) {
    uint32_t v;
    FRESULT res = get_fat(fs, c, &v);
    if (res != FR_OK) {
        return res;
    }
    if (v >= eoc_min(fs)) {
        *next = 0;
        return FR_OK;
    }
    if (!valid_cluster(fs, v)) {
        return FR_INT_ERR;
    }
    *next = v;
    return FR_OK;
}

// Takes the first free cluster after last_clst, wrapping to 2. With n_fatent 10 and last_clst 8 it
// tries 9, then 2 to 8. The cluster becomes a chain of its own; linking it to an earlier one is
// left to the caller.
FRESULT alloc_cluster(FATFS *fs, uint32_t *out, bool zero) {
    uint32_t n = fs->n_fatent - 2;
    uint32_t c = valid_cluster(fs, fs->last_clst) ? fs->last_clst : 1;
    for (uint32_t i = 0; i < n; i++) {
        if (++c >= fs->n_fatent) {
            c = 2;
        }
        uint32_t v;
        FRESULT res = get_fat(fs, c, &v);
        if (res != FR_OK) {
            return res;
        }
        if (v != 0) {
            continue;
        }
        if (zero) {  // cleared before it is taken: a cut leaves a free cluster
            for (uint32_t s = 0; s < fs->csize; s++) {
                if ((res = clear_window(fs, clust2sect(fs, c) + s)) != FR_OK ||
                    (res = sync_window(fs)) != FR_OK) {
                    return res;
                }
            }
        }
        if ((res = put_fat(fs, c, eoc_mark(fs))) != FR_OK) {
            return res;
        }
        fs->last_clst = c;
        // An unknown count stays unknown, and a count of 0 that proves too low is not wrapped
        // round to 0xFFFFFFFF.
        if (fs->free_clst != 0xFFFFFFFF && fs->free_clst != 0) {
            fs->free_clst--;
        }
        fs->fsi_flag |= 1;
        *out = c;
        return FR_OK;
    }
    // The whole FAT was searched without finding a free entry: the volume is full.
    return FR_DENIED;
}

// Frees the chain starting at c. A nonzero prev is the cluster before it and becomes the new end;
// it is marked first, so the kept part no longer leads into clusters being freed.
FRESULT free_chain(FATFS *fs, uint32_t c, uint32_t prev) {
    FRESULT res;
    if (prev != 0 && (res = put_fat(fs, prev, eoc_mark(fs))) != FR_OK) {
        return res;
    }
    // Each cluster is freed once, so a chain that loops back meets a free
    // entry and stops; the count bounds the walk in any case.
    for (uint32_t n = 0; n < fs->n_fatent; n++) {
        if (!valid_cluster(fs, c)) {
            return FR_INT_ERR;
        }
        // The link must be read before the entry is zeroed, or the rest of the chain would be
        // lost.
        uint32_t v;
        if ((res = get_fat(fs, c, &v)) != FR_OK) {
            return res;
        }
        if (v == 0) {
            return FR_OK;  // already free: the chain was broken
        }
        if ((res = put_fat(fs, c, 0)) != FR_OK) {
            return res;
        }
        // Skips an unknown count, since 0xFFFFFFFF is above the limit, and keeps a known one from
        // exceeding the number of clusters.
        if (fs->free_clst < fs->n_fatent - 2) {
            fs->free_clst++;
        }
        fs->fsi_flag |= 1;
        if (v >= eoc_min(fs) - 1) {  // end of chain (or a bad-cluster mark)
            return FR_OK;
        }
        c = v;
    }
    return FR_INT_ERR;
}

// Returns the cached count when it is plausible; otherwise reads every FAT entry, which is slow on
// a large volume, and caches the result for later calls and FSInfo.
FRESULT count_free(FATFS *fs, uint32_t *n) {
    if (fs->free_clst <= fs->n_fatent - 2) {
        *n = fs->free_clst;
        return FR_OK;
    }
    uint32_t count = 0;
    for (uint32_t c = 2; c < fs->n_fatent; c++) {
        uint32_t v;
        FRESULT res = get_fat(fs, c, &v);
        if (res != FR_OK) {
            return res;
        }
        count += v == 0;
    }
    fs->free_clst = count;
    fs->fsi_flag |= 1;
    *n = count;
    return FR_OK;
}

}  // namespace fat

using namespace fat;

FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Clearing the type forces find_volume to mount again even if the volume was already mounted.
    fs->fs_type = 0;
    return find_volume(fs, false);
}

// Writes nothing: a change pending in the window is dropped, so sync_fs has to come first if it is
// to be kept. With type 0, validate then refuses objects still open on the volume.
FRESULT f_umount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = BAD_SECTOR;
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
    FRESULT res = find_volume(fs, false);
    if (res == FR_OK) {
        res = count_free(fs, nclst);
    }
    return res;
}

// Keeps the cached state in step when a sector is written to the drive from outside this code. If
// the window holds that sector, it takes the new data, and its own pending change gives way.
void fat_sector_written(FATFS *fs, uint32_t sector, const uint8_t *data) {
    if (fs == nullptr || fs->fs_type == 0) {
        return;
    }
    if (sector == fs->winsect) {
        memcpy(fs->win, data, FAT_SECTOR_SIZE);
        fs->wflag = 0;
    }
    fs->free_clst = 0xFFFFFFFF;  // the host may have taken or freed clusters
    if (sector == fs->volbase || sector == fs->bk_boot) {
        fs->fs_type = 0;  // a new boot sector: read the volume afresh next time
    }
}
