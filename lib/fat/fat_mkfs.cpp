// Formatting: choosing the FAT type and cluster size for a volume, and
// writing a fresh boot sector, FATs and root directory (plus a partition
// table when one is asked for).
//
// Write order: the old boot sector is cleared first and the new one written
// last, so a format cut short leaves no volume rather than a half-made one.
#include <cstring>

#include "lib/fat/fat_internal.h"

using namespace fat;

namespace {

// At 32 bytes an entry these take 32 sectors, a whole number, so the data area after the root
// directory starts on a sector boundary.
constexpr uint32_t ROOT_ENTRIES = 512;  // root directory of FAT12/16
// This must stay larger than FAT32_BACKUP + 1: f_mkfs writes the boot sector and FSInfo at sectors
// 0 and 1 of the volume and their copies at 6 and 7, all inside the reserved area.
constexpr uint32_t FAT32_RESERVED = 32;
constexpr uint32_t FAT32_BACKUP = 6;

// Filled in by plan(), which writes fields even when it refuses a layout, so the contents mean
// something only after it has returned true.
struct layout_t {
    uint8_t type;
    uint32_t au;      // sectors per cluster
    uint32_t rsvd;    // reserved sectors
    uint32_t fsz;     // sectors per FAT
    uint32_t rootsz;  // root directory sectors (FAT12/16)
    uint32_t nclst;   // clusters
};

// Two entries are added because FAT entries 0 and 1 belong to no cluster. FAT12 packs two entries
// into three bytes: 4084 clusters need 4086 entries, (12258 + 1) / 2 = 6129 bytes, hence 12
// sectors. The sum is done in 64 bits because four bytes for each of many clusters could pass 32
// bits.
uint32_t fat_sectors(uint8_t type, uint32_t nclst) {
    uint64_t n = uint64_t(nclst) + 2;
    uint64_t bytes = type == FS_FAT12 ? (n * 3 + 1) / 2 : n * (type == FS_FAT16 ? 2 : 4);
    return uint32_t((bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
}

// The layout of `type` with `au` sectors per cluster on sz sectors, if the
// cluster count suits that type.
bool plan(layout_t *l, uint8_t type, uint32_t au, uint32_t sz) {
    l->type = type;
    l->au = au;
    l->rsvd = type == FS_FAT32 ? FAT32_RESERVED : 1;
    // On FAT32 the root directory is an ordinary cluster in the data area, so it is left out of
    // `fixed`; rootsz then only tells f_mkfs how many sectors to clear.
    l->rootsz = type == FS_FAT32 ? au : ROOT_ENTRIES / ENTRIES_PER_SECTOR;
    uint32_t fixed = l->rsvd + (type == FS_FAT32 ? 0 : l->rootsz);
    if (sz <= fixed) {
        return false;
    }
    // Sizing the FAT for this bound breaks the circle between FAT size and cluster count, at the
    // price of a FAT that may be slightly too long. FAT12 with one-sector clusters on 2880
    // sectors: fixed is 33, n is 2847, the FAT needs 9 sectors, sys is 51 and 2829 clusters
    // remain.
    uint32_t n = (sz - fixed) / au;  // an upper bound; the FATs then take their share
    l->fsz = fat_sectors(type, n);
    uint64_t sys = uint64_t(fixed) + 2ull * l->fsz;
    if (sys >= sz) {
        return false;
    }
    l->nclst = uint32_t((sz - sys) / au);
    // Drivers tell the FAT type from the cluster count alone, so a count outside these limits
    // would make the volume be read with the wrong entry width.
    switch (type) {
        case FS_FAT12:
            return l->nclst >= 1 && l->nclst <= 4084;
        case FS_FAT16:
            return l->nclst >= 4085 && l->nclst <= 65524;
        default:
            return l->nclst >= 65525 && l->nclst <= 0x0FFFFFF5;
    }
}

// FAT12/16: the smallest cluster that keeps the count in range.
bool plan_fat(layout_t *l, uint32_t au, uint32_t sz) {
    // A given au allows one pass; otherwise sizes 1, 2, 4 up to 128 are tried, FAT12 before FAT16
    // at each. On 8192 sectors a one-sector cluster gives too many clusters for FAT12 but 8095 for
    // FAT16, so FAT16 is taken at once.
    for (uint32_t a = au ? au : 1; a <= (au ? au : 128u); a *= 2) {
        if (plan(l, FS_FAT12, a, sz) || plan(l, FS_FAT16, a, sz)) {
            return true;
        }
    }
    return false;
}

// With au zero the cluster size follows the volume size: one sector up to 260 MiB, then 4 KiB up
// to 8 GiB, 8 KiB up to 16 GiB, 16 KiB up to 32 GiB and 32 KiB above. A size given by the caller
// is tried alone. Halving one gives zero, which ends the loop without a layout.
bool plan_fat32(layout_t *l, uint32_t au, uint32_t sz) {
    uint32_t a = au;
    if (a == 0) {
        a = sz <= 532480 ? 1 : sz <= 16777216 ? 8 : sz <= 33554432 ? 16 : sz <= 67108864 ? 32 : 64;
    }
    for (; a >= 1; a /= 2) {
        if (plan(l, FS_FAT32, a, sz)) {
            return true;
        }
        if (au) {
            break;
        }
    }
    return false;
}

// Writes count sectors of zeros from `sect` using the work buffer.
FRESULT zero_sectors(void *drv, uint8_t *work, unsigned wsect, uint32_t sect, uint32_t count) {
    // One clearing serves every pass of the loop, since writing leaves the buffer as it is.
    // Whatever the caller had in the work buffer is lost, even when count is zero.
    memset(work, 0, size_t(wsect) * FAT_SECTOR_SIZE);
    while (count) {
        unsigned n = count < wsect ? count : wsect;
        if (disk_write(drv, work, sect, n) != RES_OK) {
            return FR_DISK_ERR;
        }
        sect += n;
        count -= n;
    }
    return FR_OK;
}

// Builds the sector in memory only. f_mkfs calls it twice with equal arguments on FAT32, so the
// boot sector and its backup come out identical, which f_setlabel later checks before it updates
// the backup.
void build_boot_sector(uint8_t *b, const layout_t &l, uint32_t base, uint32_t sz, uint32_t volid) {
    memset(b, 0, FAT_SECTOR_SIZE);
    bool f32 = l.type == FS_FAT32;
    unsigned code = f32 ? sizeof(bs32_t) : sizeof(bs16_t);
    b[0] = 0xEB;
    // The jump distance counts from the end of the two-byte instruction, so code - 2 lands on
    // b[code], just past the header fields.
    b[1] = uint8_t(code - 2);
    b[2] = 0x90;
    memcpy(b + offsetof(bpb_t, oem), "FERNLGHT", 8);
    st16(b + offsetof(bpb_t, bytes_per_sec), FAT_SECTOR_SIZE);
    b[offsetof(bpb_t, sec_per_clus)] = uint8_t(l.au);
    st16(b + offsetof(bpb_t, rsvd_sec_cnt), l.rsvd);
    b[offsetof(bpb_t, num_fats)] = 2;
    st16(b + offsetof(bpb_t, root_ent_cnt), f32 ? 0 : ROOT_ENTRIES);
    // Just one of the two totals is set and the other stays zero from the memset. FAT32 has to use
    // the 32-bit field even for a small count.
    if (sz < 0x10000 && !f32) {
        st16(b + offsetof(bpb_t, tot_sec16), sz);
    } else {
        st32(b + offsetof(bpb_t, tot_sec32), sz);
    }
    b[offsetof(bpb_t, media)] = 0xF8;
    st16(b + offsetof(bpb_t, sec_per_trk), 63);
    st16(b + offsetof(bpb_t, num_heads), 255);
    st32(b + offsetof(bpb_t, hidd_sec), base);
    unsigned tail;
    if (f32) {
        st32(b + offsetof(bs32_t, fat_sz32), l.fsz);
        // Cluster 2 is the first of the data area, right after the second FAT; f_mkfs clears those
        // sectors as the root and ends the chain in FAT entry 2.
        st32(b + offsetof(bs32_t, root_clus), 2);
        st16(b + offsetof(bs32_t, fs_info), 1);
        st16(b + offsetof(bs32_t, bk_boot_sec), FAT32_BACKUP);
        tail = offsetof(bs32_t, tail);
    } else {
        st16(b + offsetof(bpb_t, fat_sz16), l.fsz);
        tail = offsetof(bs16_t, tail);
    }
    b[tail + offsetof(bs_tail_t, drv_num)] = 0x80;
    // This mark says that the volume id, label and type text are present; f_setlabel looks for it
    // before it changes the label here.
    b[tail + offsetof(bs_tail_t, boot_sig)] = 0x29;
    st32(b + tail + offsetof(bs_tail_t, vol_id), volid);
    memcpy(b + tail + offsetof(bs_tail_t, vol_lab), "NO NAME    ", 11);
    memcpy(b + tail + offsetof(bs_tail_t, fil_sys_type),
           l.type == FS_FAT12 ? "FAT12   " : l.type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    b[code] = 0xEB;  // not bootable: the boot code loops where it starts
    b[code + 1] = 0xFE;
    b[BS_SIGNATURE] = 0x55;
    b[BS_SIGNATURE + 1] = 0xAA;
}

}  // namespace

// The au argument is in bytes, with zero meaning that the size is chosen here. All checks and the
// choice of a layout come before the first write, so a refused call leaves the drive's contents
// alone. The work buffer is used for every sector read or written, and a longer one only makes the
// clearing take fewer writes.
FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len) {
    if (fs == nullptr || work == nullptr || len < FAT_SECTOR_SIZE) {
        return FR_INVALID_PARAMETER;
    }
    uint8_t *buf = static_cast<uint8_t *>(work);
    unsigned wsect = len / FAT_SECTOR_SIZE;
    void *drv = fs->drv;
    // The cached window is dropped along with any unsaved change in it, as it describes the volume
    // about to be replaced. This precedes the drive checks, so a call that ends in
    // FR_WRITE_PROTECTED also leaves fs unmounted.
    fs->fs_type = 0;  // unmounted: objects open on it become stale
    fs->wflag = 0;
    fs->winsect = BAD_SECTOR;
    DSTATUS st = disk_initialize(drv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    uint16_t ss;
    if (disk_ioctl(drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FAT_SECTOR_SIZE) {
        return FR_DISK_ERR;
    }
    uint32_t disk_sz = 0;
    bool disk_known = disk_ioctl(drv, GET_SECTOR_COUNT, &disk_sz) == RES_OK;
    if (au != 0) {
        // The size must be a power of two from one to 128 sectors, which also lets it fit the boot
        // sector's single byte. 4096 bytes, for example, become 8 sectors.
        if (au < FAT_SECTOR_SIZE || au > 128u * FAT_SECTOR_SIZE || (au & (au - 1))) {
            return FR_INVALID_PARAMETER;
        }
        au /= FAT_SECTOR_SIZE;
    }
    uint32_t base, sz;
    bool make_mbr = false;
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    if (fs->part) {  // inside an existing partition
        if (disk_read(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        if (buf[BS_SIGNATURE] != 0x55 || buf[BS_SIGNATURE + 1] != 0xAA) {
            return FR_MKFS_ABORTED;
        }
        const uint8_t *e = buf + MBR_TABLE + (fs->part - 1) * sizeof(mbr_part_t);
        base = ld32(e + offsetof(mbr_part_t, lba_start));
        sz = ld32(e + offsetof(mbr_part_t, num_sectors));
        // The sum is taken in 64 bits so that a partition running past the last 32-bit sector
        // number is caught instead of wrapping round. The comparison with the drive's end is
        // possible only when the drive reported its size.
        if (e[offsetof(mbr_part_t, type)] == 0 || base == 0 || sz == 0 || uint64_t(base) + sz > 0xFFFFFFFFull ||
            (disk_known && uint64_t(base) + sz > disk_sz)) {
            return FR_MKFS_ABORTED;
        }
    } else {
        if (!disk_known) {
            return FR_DISK_ERR;
        }
        if (opt & FM_SFD) {
            base = 0;
        } else {
            // From 128 MiB up the partition starts 1 MiB into the drive; a smaller drive gives up
            // just 63 sectors.
            base = disk_sz >= 0x40000 ? 2048 : 63;
            make_mbr = true;
        }
        if (disk_sz <= base) {
            return FR_MKFS_ABORTED;
        }
        sz = disk_sz - base;
    }
    uint8_t types = opt & FM_ANY;
    if (types == 0) {
        types = FM_ANY;
    }
    layout_t l;
    bool ok = false;
    // The preferred family is tried first and the other one, if allowed, is the fallback. With 64
    // KiB clusters on 600 MiB, FAT32 would have fewer than 9600 clusters, far too few, so plan_fat
    // gets its turn and settles on FAT16.
    bool prefer32 = (types & FM_FAT32) && (!(types & FM_FAT) || sz >= 0x100000);  // FAT32 from 512 MiB
    if (prefer32) {
        ok = plan_fat32(&l, au, sz) || ((types & FM_FAT) && plan_fat(&l, au, sz));
    } else if (types & FM_FAT) {
        ok = plan_fat(&l, au, sz) || ((types & FM_FAT32) && plan_fat32(&l, au, sz));
    }
    if (!ok) {
        return FR_MKFS_ABORTED;
    }
    FRESULT res;
    if (make_mbr) {
        memset(buf, 0, FAT_SECTOR_SIZE);
        uint8_t *e = buf + MBR_TABLE;
        // FE FF FF is the usual filler for an address that cylinder, head and sector cannot
        // express; readers then go by the sector numbers below.
        e[offsetof(mbr_part_t, chs_start)] = 0xFE;
        e[offsetof(mbr_part_t, chs_start) + 1] = 0xFF;
        e[offsetof(mbr_part_t, chs_start) + 2] = 0xFF;
        e[offsetof(mbr_part_t, type)] = l.type == FS_FAT12   ? 0x01
                                        : l.type == FS_FAT16 ? (sz < 0x10000 ? 0x04 : 0x06)
                                                             : 0x0C;
        e[offsetof(mbr_part_t, chs_end)] = 0xFE;
        e[offsetof(mbr_part_t, chs_end) + 1] = 0xFF;
        e[offsetof(mbr_part_t, chs_end) + 2] = 0xFF;
        st32(e + offsetof(mbr_part_t, lba_start), base);
        st32(e + offsetof(mbr_part_t, num_sectors), sz);
        buf[BS_SIGNATURE] = 0x55;
        buf[BS_SIGNATURE + 1] = 0xAA;
        if (disk_write(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    // No volume until the last write.
    if ((res = zero_sectors(drv, buf, 1, base, 1)) != FR_OK) {
        return res;
    }
    uint32_t fat0 = base + l.rsvd;
    for (unsigned f = 0; f < 2; f++) {
        uint32_t s = fat0 + f * l.fsz;
        // The first sector of each FAT is written separately below, so clearing starts one further
        // on. A FAT of one sector makes the count zero and nothing is cleared here.
        if ((res = zero_sectors(drv, buf, wsect, s + 1, l.fsz - 1)) != FR_OK) {
            return res;
        }
        memset(buf, 0, FAT_SECTOR_SIZE);
        if (l.type == FS_FAT12) {
            // The low byte of entry 0 repeats the media byte 0xF8 and entry 1 is an end mark. In
            // FAT12 both fit in the three bytes F8 FF FF, so the fourth must stay zero as it is
            // part of entry 2.
            st32(buf, 0x00FFFFF8);
        } else if (l.type == FS_FAT16) {
            st32(buf, 0xFFFFFFF8);
        } else {
            st32(buf, 0x0FFFFFF8);
            st32(buf + 4, 0x0FFFFFFF);
            st32(buf + 8, 0x0FFFFFFF);  // the root directory's cluster
        }
        if (disk_write(drv, buf, s, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    uint32_t root = fat0 + 2 * l.fsz;
    if ((res = zero_sectors(drv, buf, wsect, root, l.rootsz)) != FR_OK) {
        return res;
    }
    // Taken once, so that the boot sector and its backup carry the same id.
    uint32_t volid = make_volid();
    if (l.type == FS_FAT32) {  // the backup boot sector and both FSInfo copies
        build_boot_sector(buf, l, base, sz, volid);
        if (disk_write(drv, buf, base + FAT32_BACKUP, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        memset(buf, 0, FAT_SECTOR_SIZE);
        st32(buf + offsetof(fsinfo_t, lead_sig), 0x41615252);
        st32(buf + offsetof(fsinfo_t, struc_sig), 0x61417272);
        // One cluster is already in use, by the root directory.
        st32(buf + offsetof(fsinfo_t, free_count), l.nclst - 1);
        st32(buf + offsetof(fsinfo_t, nxt_free), 2);
        st32(buf + offsetof(fsinfo_t, trail_sig), 0xAA550000);
        if (disk_write(drv, buf, base + FAT32_BACKUP + 1, 1) != RES_OK || disk_write(drv, buf, base + 1, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    build_boot_sector(buf, l, base, sz, volid);
    if (disk_write(drv, buf, base, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    // A drive may still hold writes in its cache, so the format counts as done only when the flush
    // succeeds.
    return disk_ioctl(drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
