// Files: the open-file table, f_open, f_read, f_write (with the zero gap of
// a write past the end), f_lseek (never allocating; fast-seek tables),
// f_truncate, f_sync and f_close.
//
// Write order: a new cluster is taken (FAT) before data goes into it, data
// is written before the directory entry records the new size or first
// cluster, and a shrinking entry is written before its clusters are freed.
// A cut therefore leaves at worst clusters that no entry owns.
#include <cstring>

#include "lib/fat/fat_internal.h"

namespace fat {

int find_open(const FATFS *fs, uint32_t sect, uint8_t ofs) {
    for (int i = 0; i < FAT_MAX_OPEN_FILES; i++) {
        if (fs->open_files[i].sect == sect && fs->open_files[i].ofs == ofs && fs->open_files[i].count) {
            return i;
        }
    }
    return -1;
}

namespace {

int free_slot(const FATFS *fs) {
    for (int i = 0; i < FAT_MAX_OPEN_FILES; i++) {
        if (fs->open_files[i].count == 0) {
            return i;
        }
    }
    return -1;
}

void release_slot(FIL *fp) {
    fat_open_slot_t *s = &fp->fs->open_files[fp->slot];
    if (s->count) {
        s->count--;
    }
    if (fp->flag & FA_WRITE) {
        s->writer = 0;
    }
    if (s->count == 0) {
        memset(s, 0, sizeof *s);
    }
}

FRESULT check_file(FIL *fp) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = validate(fp->fs, fp->id);
    if (res == FR_OK && fp->err) {
        res = FRESULT(fp->err);
    }
    return res;
}

// A record open for writing, on a drive that may be written.
FRESULT check_writer(FIL *fp) {
    FRESULT res = check_file(fp);
    if (res == FR_OK && !(fp->flag & FA_WRITE)) {
        res = FR_DENIED;
    }
    if (res == FR_OK && (disk_status(fp->fs->drv) & STA_PROTECT)) {
        res = FR_WRITE_PROTECTED;
    }
    return res;
}

FRESULT fail(FIL *fp, FRESULT res) {
    if (res == FR_DISK_ERR || res == FR_INT_ERR) {
        fp->err = uint8_t(res);
    }
    return res;
}

// Cluster holding byte `ofs` according to the fast-seek table (0 if none).
uint32_t clmt_clust(const FIL *fp, uint32_t ofs) {
    uint32_t cl = ofs / cluster_bytes(fp->fs);
    const uint32_t *tbl = fp->cltbl + 1;
    const uint32_t *end = fp->cltbl + fp->cltbl[0];
    while (tbl + 1 < end && tbl[0] != 0) {
        if (cl < tbl[0]) {
            uint32_t c = tbl[1] + cl;
            return valid_cluster(fp->fs, c) ? c : 0;
        }
        cl -= tbl[0];
        tbl += 2;
    }
    return 0;
}

// Sets fp->clust to the cluster holding byte pos - 1 (0 for pos 0).
FRESULT locate(FIL *fp, uint32_t pos) {
    FATFS *fs = fp->fs;
    if (pos == 0) {
        fp->clust = 0;
        return FR_OK;
    }
    uint32_t csz = cluster_bytes(fs);
    uint32_t want = (pos - 1) / csz;
    if (fp->cltbl) {
        fp->clust = clmt_clust(fp, pos - 1);
        return fp->clust ? FR_OK : FR_INT_ERR;
    }
    uint32_t cur = fp->fptr < fp->fsize ? fp->fptr : fp->fsize;
    uint32_t c, skip;
    if (cur > 0 && fp->clust != 0 && (cur - 1) / csz <= want) {
        c = fp->clust;  // forward from where the file is
        skip = want - (cur - 1) / csz;
    } else {
        c = fp->sclust;
        skip = want;
    }
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    for (; skip; skip--) {
        FRESULT res = next_cluster(fs, c, &c);
        if (res != FR_OK) {
            return res;
        }
        if (c == 0) {
            return FR_INT_ERR;  // the chain is shorter than the size says
        }
    }
    fp->clust = c;
    return FR_OK;
}

// The cluster for the byte at fp->fptr, which starts a cluster; 0 past the
// end of the chain.
FRESULT cluster_at_fptr(FIL *fp, uint32_t *c) {
    if (fp->fptr == 0) {
        *c = fp->sclust;
        return FR_OK;
    }
    if (fp->cltbl) {
        *c = clmt_clust(fp, fp->fptr);
        return FR_OK;
    }
    return next_cluster(fp->fs, fp->clust, c);
}

// Writes n bytes from src (zeros when src is null) at fp->fptr, taking
// clusters as needed. Stops early, with FR_OK, when the volume is full.
FRESULT write_data(FIL *fp, const uint8_t *src, uint32_t n, uint32_t *done) {
    FATFS *fs = fp->fs;
    uint32_t csz = cluster_bytes(fs);
    *done = 0;
    while (n) {
        uint32_t off = fp->fptr % FAT_SECTOR_SIZE;
        FRESULT res;
        if (fp->fptr % csz == 0) {
            uint32_t c;
            if ((res = cluster_at_fptr(fp, &c)) != FR_OK) {
                return res;
            }
            if (c == 0) {  // past the end of the chain: take and link a new cluster
                res = alloc_cluster(fs, &c, false);
                if (res == FR_DENIED) {
                    return FR_OK;
                }
                if (res != FR_OK) {
                    return res;
                }
                if (fp->fptr == 0) {
                    fp->sclust = c;
                } else if ((res = put_fat(fs, fp->clust, c)) != FR_OK) {
                    return res;
                }
            }
            fp->clust = c;
        }
        uint32_t csect = fp->fptr / FAT_SECTOR_SIZE % fs->csize;
        uint32_t sect = clust2sect(fs, fp->clust) + csect;
        uint32_t k;
        if (off == 0 && src && n >= FAT_SECTOR_SIZE) {  // whole sectors straight to the drive
            uint32_t cc = n / FAT_SECTOR_SIZE;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            if ((res = write_sectors(fs, src, sect, cc)) != FR_OK) {
                return res;
            }
            if (fs->winsect - sect < cc) {  // keep the window equal to the drive
                memcpy(fs->win, src + (fs->winsect - sect) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
                fs->wflag = 0;
            }
            k = cc * FAT_SECTOR_SIZE;
        } else {
            if (off == 0 && fp->fptr >= fp->fsize) {
                res = clear_window(fs, sect);  // nothing of the file there yet: no need to read it
            } else {
                res = move_window(fs, sect);
            }
            if (res != FR_OK) {
                return res;
            }
            k = FAT_SECTOR_SIZE - off;
            if (k > n) {
                k = n;
            }
            if (src) {
                memcpy(fs->win + off, src, k);
            } else {
                memset(fs->win + off, 0, k);
            }
            fs->wflag = 1;
        }
        if (src) {
            src += k;
        }
        n -= k;
        *done += k;
        fp->fptr += k;
        if (fp->fptr > fp->fsize) {
            fp->fsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Cuts the chain after byte `size` (the entry on the drive must no longer
// own those clusters, or never have owned them).
FRESULT cut_chain(FIL *fp, uint32_t size) {
    FATFS *fs = fp->fs;
    if (size == 0) {
        uint32_t c = fp->sclust;
        fp->sclust = 0;
        fp->clust = 0;
        return c ? free_chain(fs, c, 0) : FR_OK;
    }
    fp->clust = 0;  // walk from the first cluster
    FRESULT res = locate(fp, size);
    if (res != FR_OK) {
        return res;
    }
    uint32_t next;
    if ((res = next_cluster(fs, fp->clust, &next)) != FR_OK || next == 0) {
        return res;
    }
    return free_chain(fs, next, fp->clust);
}

// Writes the file's size, first cluster and time into its entry.
FRESULT update_entry(FIL *fp) {
    FATFS *fs = fp->fs;
    const fat_open_slot_t *s = &fs->open_files[fp->slot];
    FRESULT res = move_window(fs, s->sect);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *e = fs->win + s->ofs * DIR_ENTRY;
    if (e[0] == 0 || e[0] == DDEM || (e[DIR_ATTR] & (AM_DIR | AM_VOL))) {
        return FR_INT_ERR;  // the entry is no longer this file's
    }
    e[DIR_ATTR] |= AM_ARC;
    st_clust(fs, e, fp->sclust);
    st32(e + DIR_SIZE, fp->fsize);
    uint32_t tm = get_fattime();
    st32(e + DIR_WRT_TIME, tm);
    st16(e + DIR_LST_ACC, tm >> 16);
    fs->wflag = 1;
    return FR_OK;
}

}  // namespace

}  // namespace fat

using namespace fat;

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
    if (fp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    bool modifies = mode & ~FA_READ;
    FRESULT res = find_volume(fs, modifies);
    if (res != FR_OK) {
        return res;
    }
    lookup_t lk;
    res = follow_path(fs, &lk, path);
    if (res == FR_OK && (lk.sfn[11] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    uint8_t *e;
    int slot = -1;
    if (res == FR_OK) {
        if ((res = dir_entry(fs, &lk.dir, &e)) != FR_OK) {
            return res;
        }
        uint8_t attr = e[DIR_ATTR];
        if (mode & FA_CREATE_NEW) {
            return FR_EXIST;
        }
        if (attr & AM_DIR) {
            return (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS)) ? FR_DENIED : FR_NO_FILE;
        }
        if ((mode & (FA_WRITE | FA_CREATE_ALWAYS)) && (attr & AM_RDO)) {
            return FR_DENIED;
        }
        slot = find_open(fs, lk.dir.sect, uint8_t(lk.dir.index % ENTRIES_PER_SECTOR));
        if (slot >= 0 && (((mode & FA_WRITE) && fs->open_files[slot].writer) || (mode & FA_CREATE_ALWAYS))) {
            return FR_LOCKED;  // one writer at a time, and no truncating under a reader
        }
    } else if (res != FR_NO_FILE || !(mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW))) {
        return res;
    }
    if (slot < 0 && (slot = free_slot(fs)) < 0) {
        return FR_TOO_MANY_OPEN_FILES;
    }
    uint32_t sclust = 0, fsize = 0;
    bool created_or_cut = res == FR_NO_FILE || (mode & FA_CREATE_ALWAYS);
    if (res == FR_NO_FILE) {  // create
        if ((res = dir_register(fs, &lk)) != FR_OK || (res = dir_entry(fs, &lk.dir, &e)) != FR_OK) {
            return res;
        }
        uint32_t tm = get_fattime();
        e[DIR_ATTR] = AM_ARC;
        st32(e + DIR_CRT_TIME, tm);
        st32(e + DIR_WRT_TIME, tm);
        st16(e + DIR_LST_ACC, tm >> 16);
        fs->wflag = 1;
    } else {
        if ((res = ld_clust(fs, e, &sclust)) != FR_OK) {
            return res;
        }
        fsize = ld32(e + DIR_SIZE);
        if (mode & FA_CREATE_ALWAYS) {
            // The entry lets go of its clusters on the drive before they are freed.
            uint32_t tm = get_fattime();
            e[DIR_ATTR] = AM_ARC;
            st_clust(fs, e, 0);
            st32(e + DIR_SIZE, 0);
            st32(e + DIR_WRT_TIME, tm);
            fs->wflag = 1;
            if (sclust != 0 && ((res = sync_window(fs)) != FR_OK || (res = free_chain(fs, sclust, 0)) != FR_OK)) {
                return res;
            }
            sclust = 0;
            fsize = 0;
        }
    }
    fat_open_slot_t *s = &fs->open_files[slot];
    s->sect = lk.dir.sect;
    s->ofs = uint8_t(lk.dir.index % ENTRIES_PER_SECTOR);
    s->count++;
    if (mode & FA_WRITE) {
        s->writer = 1;
    }
    fp->fs = fs;
    fp->id = fs->id;
    // A new or emptied entry is written out by the close at the latest.
    fp->flag = uint8_t((mode & (FA_READ | FA_WRITE)) | (created_or_cut ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->slot = uint8_t(slot);
    fp->sclust = sclust;
    fp->fsize = fsize;
    fp->fptr = 0;
    fp->clust = 0;
    fp->cltbl = nullptr;
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fsize) {
        res = f_lseek(fp, fsize);
        if (res != FR_OK) {
            release_slot(fp);
            fp->fs = nullptr;
        }
    }
    return res;
}

FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br) {
    *br = 0;
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    uint8_t *dst = static_cast<uint8_t *>(buff);
    if (fp->fptr >= fp->fsize) {
        return FR_OK;
    }
    uint32_t remain = fp->fsize - fp->fptr;
    if (btr > remain) {
        btr = remain;
    }
    uint32_t csz = cluster_bytes(fs);
    while (btr) {
        uint32_t off = fp->fptr % FAT_SECTOR_SIZE;
        if (fp->fptr % csz == 0) {
            uint32_t c;
            if ((res = cluster_at_fptr(fp, &c)) != FR_OK) {
                return fail(fp, res);
            }
            if (!valid_cluster(fs, c)) {
                return fail(fp, FR_INT_ERR);
            }
            fp->clust = c;
        }
        uint32_t csect = fp->fptr / FAT_SECTOR_SIZE % fs->csize;
        uint32_t sect = clust2sect(fs, fp->clust) + csect;
        uint32_t k;
        if (off == 0 && btr >= FAT_SECTOR_SIZE) {
            uint32_t cc = btr / FAT_SECTOR_SIZE;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            if ((res = read_sectors(fs, dst, sect, cc)) != FR_OK) {
                return fail(fp, res);
            }
            if (fs->wflag && fs->winsect - sect < cc) {  // the window is newer than the drive
                memcpy(dst + (fs->winsect - sect) * FAT_SECTOR_SIZE, fs->win, FAT_SECTOR_SIZE);
            }
            k = cc * FAT_SECTOR_SIZE;
        } else {
            if ((res = move_window(fs, sect)) != FR_OK) {
                return fail(fp, res);
            }
            k = FAT_SECTOR_SIZE - off;
            if (k > btr) {
                k = btr;
            }
            memcpy(dst, fs->win + off, k);
        }
        dst += k;
        btr -= k;
        *br += k;
        fp->fptr += k;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw) {
    *bw = 0;
    FRESULT res = check_writer(fp);
    if (res != FR_OK) {
        return res;
    }
    fp->cltbl = nullptr;  // the chain may change: the table would go stale
    if (btw > 0xFFFFFFFFu - fp->fptr) {
        btw = 0xFFFFFFFFu - fp->fptr;  // a FAT file ends below 4 GiB
    }
    if (btw == 0) {
        return FR_OK;
    }
    uint32_t done;
    if (fp->fptr > fp->fsize) {
        // Zeros between the old end and the position; if they do not fit,
        // the file goes back to its old size and nothing is written.
        uint32_t target = fp->fptr, old_size = fp->fsize, old_clust = fp->clust, old_sclust = fp->sclust;
        fp->fptr = old_size;
        res = write_data(fp, nullptr, target - old_size, &done);
        if (res != FR_OK) {
            return fail(fp, res);
        }
        if (fp->fptr != target) {
            fp->fsize = old_size;
            fp->fptr = target;
            if (old_sclust == 0) {
                res = cut_chain(fp, 0);
            } else {
                fp->clust = old_clust;
                res = cut_chain(fp, old_size);
                fp->clust = old_clust;
            }
            return res != FR_OK ? fail(fp, res) : FR_OK;
        }
    }
    res = write_data(fp, static_cast<const uint8_t *>(buff), btw, &done);
    *bw = done;
    return res != FR_OK ? fail(fp, res) : FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = check_file(fp);
    if (res != FR_OK || !(fp->flag & FA_MODIFIED)) {
        return res;
    }
    FATFS *fs = fp->fs;
    if (disk_status(fs->drv) & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    // The data (in the window) reaches the drive before the entry that
    // records its size.
    if ((res = sync_window(fs)) != FR_OK || (res = update_entry(fp)) != FR_OK || (res = sync_fs(fs)) != FR_OK) {
        return fail(fp, res);
    }
    fp->flag &= uint8_t(~FA_MODIFIED);
    return FR_OK;
}

FRESULT f_close(FIL *fp) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = validate(fp->fs, fp->id);
    if (res != FR_OK) {
        return res;
    }
    if (!fp->err) {
        res = f_sync(fp);
    }
    release_slot(fp);
    fp->fs = nullptr;
    return res;
}

FRESULT f_lseek(FIL *fp, uint32_t ofs) {
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->fs;
    if (ofs == CREATE_LINKMAP && fp->cltbl) {
        // [size, (count, first cluster)..., 0]: contiguous runs of the chain.
        uint32_t *tbl = fp->cltbl;
        uint32_t tlen = tbl[0], ulen = 2;
        uint32_t c = fp->sclust;
        if (c != 0) {
            if (!valid_cluster(fs, c)) {
                fp->cltbl = nullptr;
                return fail(fp, FR_INT_ERR);
            }
            uint32_t total = 0;
            while (c != 0) {
                uint32_t first = c, n = 0, prev;
                do {
                    prev = c;
                    n++;
                    if (++total > fs->n_fatent || (res = next_cluster(fs, c, &c)) != FR_OK) {
                        fp->cltbl = nullptr;
                        return fail(fp, res != FR_OK ? res : FR_INT_ERR);
                    }
                } while (c == prev + 1);
                ulen += 2;
                if (ulen <= tlen) {
                    tbl[ulen - 3] = n;
                    tbl[ulen - 2] = first;
                }
            }
        }
        if (ulen > tlen) {
            tbl[0] = ulen;
            fp->cltbl = nullptr;
            return FR_NOT_ENOUGH_CORE;
        }
        tbl[0] = ulen;
        tbl[ulen - 1] = 0;
        return FR_OK;
    }
    uint32_t pos = ofs < fp->fsize ? ofs : fp->fsize;
    if ((res = locate(fp, pos)) != FR_OK) {
        return fail(fp, res);
    }
    fp->fptr = ofs;  // past the end only the position moves
    return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = check_writer(fp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->fs;
    if (fp->fptr >= fp->fsize) {
        return FR_OK;
    }
    fp->cltbl = nullptr;
    uint32_t size = fp->fptr;
    uint32_t old_sclust = fp->sclust;
    // The entry gives up the clusters on the drive first, then they are freed.
    fp->fsize = size;
    if (size == 0) {
        fp->sclust = 0;
    }
    fp->flag |= FA_MODIFIED;
    if ((res = sync_window(fs)) != FR_OK || (res = update_entry(fp)) != FR_OK || (res = sync_window(fs)) != FR_OK) {
        return fail(fp, res);
    }
    if (size == 0) {
        fp->sclust = old_sclust;
    }
    if ((res = cut_chain(fp, size)) != FR_OK) {
        return fail(fp, res);
    }
    if ((res = sync_fs(fs)) != FR_OK) {
        return fail(fp, res);
    }
    fp->flag &= uint8_t(~FA_MODIFIED);
    return locate(fp, size);
}
