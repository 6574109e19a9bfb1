// Directories: walking entries (bounded by the 65536 entries a directory may
// hold, so a looping chain ends), long names assembled and compared entry by
// entry, path resolution, adding and removing entries, and reading an
// entry into FILINFO.
#include <cstring>

#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// Offsets of the 13 UTF-16 characters in a long-name entry.
const uint8_t lfn_offsets[LFN_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Both fields must be zero in a long-name entry; one that fails this breaks the chain being
// assembled.
bool lfn_entry_ok(const uint8_t *e) {
    return e[offsetof(lfnent_t, type)] == 0 && ld16(e + offsetof(lfnent_t, fst_clus_lo)) == 0;
}

// Long-name entries carry the AM_VOL bit too, so callers test for AM_LFN before they ask this.
bool is_label(uint8_t attr) { return (attr & (AM_VOL | AM_DIR)) == AM_VOL; }

// Stores part `ord` (1-20) of a long name into buf; false when the part is
// malformed or the name would exceed 255 units.
bool pick_lfn(uint16_t *buf, const uint8_t *e, unsigned ord, bool last) {
    // Each part holds 13 units: part 1 starts at unit 0, part 20 at unit 247. In part 20 only the
    // first eight units fit below the limit of 255, so the ninth must be the terminator and the
    // rest padding.
    unsigned base = (ord - 1) * LFN_CHARS;
    bool ended = false;
    for (unsigned k = 0; k < LFN_CHARS; k++) {
        uint16_t w = ld16(e + lfn_offsets[k]);
        if (ended) {
            if (w != 0xFFFF) {
                return false;
            }
            continue;
        }
        if (base + k >= FAT_LFN_MAX) {
            if (w != 0) {
                return false;
            }
        } else {
            buf[base + k] = w;
        }
        if (w == 0) {
            if (!last) {
                return false;  // only the last part may end the name
            }
            ended = true;
        }
    }
    // A name whose length is a multiple of 13 fills its last part and has no terminator on the
    // disk, so one is added here. Part 20 cannot be full, as that would make 260 units.
    if (last && !ended) {
        if (base + LFN_CHARS > FAT_LFN_MAX) {
            return false;
        }
        buf[base + LFN_CHARS] = 0;
    }
    return true;
}

// Compares part `ord` of an on-disk long name with the name being looked
// up (len units in name), ignoring case.
bool cmp_lfn(const uint16_t *name, unsigned len, const uint8_t *e, unsigned ord, bool last) {
    unsigned base = (ord - 1) * LFN_CHARS;
    for (unsigned k = 0; k < LFN_CHARS; k++) {
        uint16_t w = ld16(e + lfn_offsets[k]);
        unsigned i = base + k;
        // name[len] is the terminator and may still be compared; beyond it nothing in name is
        // valid for this lookup.
        if (i > len) {
            return false;
        }
        if (wtoupper(w) != wtoupper(name[i])) {
            return false;
        }
        if (w == 0) {
            return last;
        }
    }
    // A full last part matches only if the name ends right there; otherwise a 13-unit entry would
    // match a longer name that starts the same way.
    return !last || base + LFN_CHARS == len;
}

// The bound matters: pick_lfn stores no terminator for a name of exactly 255 units.
unsigned lfn_len(const uint16_t *s) {
    unsigned n = 0;
    while (n < FAT_LFN_MAX && s[n]) {
        n++;
    }
    return n;
}

// ord may carry the LLEF flag, which is masked off to find the position. A 14-unit name puts one
// unit in part 2, then a zero, then eleven units of 0xFFFF.
void put_lfn(const uint16_t *lfn, unsigned len, uint8_t *e, uint8_t ord, uint8_t sum) {
    unsigned base = ((ord & 0x3F) - 1) * LFN_CHARS;
    memset(e, 0, DIR_ENTRY);
    e[offsetof(lfnent_t, ord)] = ord;
    e[offsetof(lfnent_t, attr)] = AM_LFN;
    e[offsetof(lfnent_t, chksum)] = sum;
    for (unsigned k = 0; k < LFN_CHARS; k++) {
        unsigned i = base + k;
        st16(e + lfn_offsets[k], i < len ? lfn[i] : i == len ? 0 : 0xFFFF);
    }
}

// Finds a short name (exactly 11 bytes) among the objects of a directory.
FRESULT find_sfn(FATFS *fs, fat_dirpos_t *d, uint32_t sclust, const uint8_t *sn) {
    FRESULT res = dir_seek(fs, d, sclust, 0);
    while (res == FR_OK) {
        uint8_t *e;
        if ((res = dir_entry(fs, d, &e)) != FR_OK) {
            return res;
        }
        if (e[0] == 0) {
            return FR_NO_FILE;
        }
        if (e[0] != DDEM && (e[DIR_ATTR] & AM_MASK) != AM_LFN && memcmp(e, sn, 11) == 0) {
            return FR_OK;
        }
        res = dir_next(fs, d, false);
    }
    return res;
}

// Finds the name of a parsed component (fs->lfnbuf, lk->sfn) in lk->dir.
FRESULT dir_find(FATFS *fs, lookup_t *lk) {
    fat_dirpos_t *d = &lk->dir;
    FRESULT res = dir_seek(fs, d, d->sclust, 0);
    if (res != FR_OK) {
        return res;
    }
    uint8_t ns = lk->sfn[11];
    unsigned len = lfn_len(fs->lfnbuf);
    unsigned expect = 0;  // next part of a long name expected; 0 = none open
    bool chain = false, match = false;
    uint8_t sum = 0;
    uint32_t start = 0;
    for (;;) {
        uint8_t *e;
        if ((res = dir_entry(fs, d, &e)) != FR_OK) {
            return res;
        }
        uint8_t c = e[0];
        uint8_t a = e[DIR_ATTR] & AM_MASK;
        if (c == 0) {
            return FR_NO_FILE;
        }
        if (c == DDEM || (a != AM_LFN && is_label(a))) {
            chain = false;
        } else if (a == AM_LFN) {
            unsigned ord = c & 0x3F;
            if (c & LLEF) {
                chain = ord >= 1 && ord <= 20 && lfn_entry_ok(e);
                sum = e[offsetof(lfnent_t, chksum)];
                start = d->index;
                // match is kept apart from chain: a well-formed long name that differs must still
                // be followed, because the object may match by its short name and lfn_index must
                // then cover the long parts.
                match = chain && !(ns & NS_DOT) && cmp_lfn(fs->lfnbuf, len, e, ord, true);
                expect = ord - 1;
            } else if (chain && ord == expect && ord != 0 && e[offsetof(lfnent_t, chksum)] == sum && lfn_entry_ok(e)) {
                match = match && cmp_lfn(fs->lfnbuf, len, e, ord, false);
                expect--;
            } else {
                chain = false;
            }
        } else {
            // The checksum ties the parts to this short entry. Parts left behind by another entry
            // fail it and are ignored.
            bool named = chain && expect == 0 && sum == sfn_checksum(e);
            // With NS_LOSS set the short name does not stand for the full name given, so only the
            // long name may match.
            if ((named && match) || (!(ns & NS_LOSS) && memcmp(e, lk->sfn, 11) == 0)) {
                lk->lfn_index = named ? start : d->index;
                return FR_OK;
            }
            chain = false;
        }
        if ((res = dir_next(fs, d, false)) != FR_OK) {
            return res;
        }
    }
}

// Finds `nent` free entries in a row in the directory at d->sclust (growing
// it when needed) and leaves d at the first.
FRESULT dir_alloc(FATFS *fs, fat_dirpos_t *d, unsigned nent) {
    uint32_t sclust = d->sclust;
    FRESULT res = dir_seek(fs, d, sclust, 0);
    unsigned n = 0;
    uint32_t start = 0;
    while (res == FR_OK) {
        uint8_t *e;
        if ((res = dir_entry(fs, d, &e)) != FR_OK) {
            return res;
        }
        if (e[0] == DDEM || e[0] == 0) {
            if (n++ == 0) {
                start = d->index;
            }
            if (n == nent) {
                // The run may have begun in an earlier sector or cluster, so the position is
                // worked out afresh from its index.
                return dir_seek(fs, d, sclust, start);
            }
        } else {
            n = 0;
        }
        res = dir_next(fs, d, true);
    }
    // With stretching on, FR_NO_FILE means that the directory cannot grow: the fixed root is full
    // or the entry limit is reached.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

}  // namespace

// Works out the position without reading the entry itself. An index past the end is not an error:
// it returns FR_OK with sect = 0, which dir_entry and dir_next turn into FR_NO_FILE.
FRESULT dir_seek(FATFS *fs, fat_dirpos_t *d, uint32_t sclust, uint32_t index) {
    d->sclust = sclust;
    d->index = index;
    d->sect = 0;
    d->clust = 0;
    if (index >= MAX_DIR_ENTRIES) {
        return FR_OK;
    }
    // The fixed root is a plain run of sectors. clust stays 0 here, and dir_next recognises this
    // root by that.
    if (sclust == 0 && fs->fs_type != FS_FAT32) {
        if (index < fs->n_rootdir) {
            d->sect = fs->dirbase + index / ENTRIES_PER_SECTOR;
        }
        return FR_OK;
    }
    uint32_t c = sclust ? sclust : fs->dirbase;
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    uint32_t per_cluster = ENTRIES_PER_SECTOR * fs->csize;
    // Follows one link per whole cluster skipped. With 16 entries a sector and 4 sectors a
    // cluster, index 150 skips two clusters and lands in the second sector of the third (150 / 16
    // = 9, 9 % 4 = 1).
    for (uint32_t skip = index / per_cluster; skip; skip--) {
        FRESULT res = next_cluster(fs, c, &c);
        if (res != FR_OK) {
            return res;
        }
        if (c == 0) {
            return FR_OK;  // past the end
        }
    }
    d->clust = c;
    d->sect = clust2sect(fs, c) + index / ENTRIES_PER_SECTOR % fs->csize;
    return FR_OK;
}

// Advances one entry, following the cluster chain at a cluster's end. At the end of the directory
// it clears sect, so further calls also give FR_NO_FILE; with stretch it adds a cluster instead,
// except in the fixed root or at the entry limit.
FRESULT dir_next(FATFS *fs, fat_dirpos_t *d, bool stretch) {
    if (d->sect == 0) {
        return FR_NO_FILE;
    }
    uint32_t i = d->index + 1;
    if (i >= MAX_DIR_ENTRIES) {
        d->sect = 0;
        return FR_NO_FILE;
    }
    if (i % ENTRIES_PER_SECTOR == 0) {
        if (d->clust == 0) {  // the fixed root
            if (i >= fs->n_rootdir) {
                d->sect = 0;
                return FR_NO_FILE;
            }
            d->sect++;
        } else if (i / ENTRIES_PER_SECTOR % fs->csize == 0) {
            uint32_t c;
            FRESULT res = next_cluster(fs, d->clust, &c);
            if (res != FR_OK) {
                return res;
            }
            if (c == 0) {
                if (!stretch) {
                    d->sect = 0;
                    return FR_NO_FILE;
                }
                // Cleared, taken, then linked: a cut never leaves a
                // directory with a cluster of stale bytes in it.
                if ((res = alloc_cluster(fs, &c, true)) != FR_OK || (res = put_fat(fs, d->clust, c)) != FR_OK) {
                    return res;
                }
            }
            d->clust = c;
            d->sect = clust2sect(fs, c);
        } else {
            d->sect++;
        }
    }
    // The index changes only after the step has worked, so it stays in agreement with sect and
    // clust.
    d->index = i;
    return FR_OK;
}

// The pointer goes into the shared window and holds only until another sector is loaded. Whoever
// changes the entry must set fs->wflag, and the pointer may be used only when the result is FR_OK.
FRESULT dir_entry(FATFS *fs, const fat_dirpos_t *d, uint8_t **entry) {
    if (d->sect == 0) {
        return FR_NO_FILE;
    }
    FRESULT res = move_window(fs, d->sect);
    *entry = fs->win + d->index % ENTRIES_PER_SECTOR * DIR_ENTRY;
    return res;
}

// Reads from d onwards to the next object, or the next volume label when labels is set, and leaves
// d on it; the caller steps on with dir_next before reading again. A long name is collected in
// fs->lfnbuf, replacing what was there. It counts only if complete, non-empty and matching the
// short entry's checksum; otherwise lfn_index is the short entry itself.
FRESULT dir_read(FATFS *fs, fat_dirpos_t *d, uint32_t *lfn_index, bool *has_lfn, bool labels) {
    unsigned expect = 0;
    bool chain = false;
    uint8_t sum = 0;
    uint32_t start = 0;
    for (;;) {
        uint8_t *e;
        FRESULT res = dir_entry(fs, d, &e);
        if (res != FR_OK) {
            return res;
        }
        uint8_t c = e[0];
        uint8_t a = e[DIR_ATTR] & AM_MASK;
        if (c == 0) {
            return FR_NO_FILE;
        }
        if (c == DDEM) {
            chain = false;
        } else if (a == AM_LFN) {
            unsigned ord = c & 0x3F;
            if (c & LLEF) {
                sum = e[offsetof(lfnent_t, chksum)];
                start = d->index;
                expect = ord - 1;
                // pick_lfn runs last, so lfnbuf is touched only by an entry that passed the other
                // tests.
                chain = ord >= 1 && ord <= 20 && lfn_entry_ok(e) && pick_lfn(fs->lfnbuf, e, ord, true);
            } else if (chain && ord == expect && ord != 0 && e[offsetof(lfnent_t, chksum)] == sum && lfn_entry_ok(e)) {
                chain = pick_lfn(fs->lfnbuf, e, ord, false);
                expect--;
            } else {
                chain = false;
            }
        } else if (is_label(a) != labels) {
            chain = false;
        } else {
            *has_lfn = !labels && chain && expect == 0 && sum == sfn_checksum(e) && fs->lfnbuf[0] != 0;
            *lfn_index = *has_lfn ? start : d->index;
            return FR_OK;
        }
        if ((res = dir_next(fs, d, false)) != FR_OK) {
            return res;
        }
    }
}

// Zero is a valid result, as in a ".." entry that leads to the root. On FR_INT_ERR the output is
// left unset.
FRESULT ld_clust(const FATFS *fs, const uint8_t *entry, uint32_t *c) {
    uint32_t v = ld16(entry + DIR_CLUS_LO);
    if (fs->fs_type == FS_FAT32) {
        v |= uint32_t(ld16(entry + DIR_CLUS_HI)) << 16;
        if (v == fs->dirbase) {
            v = 0;  // some systems name the FAT32 root by its cluster in ".."
        }
    }
    if (v != 0 && !valid_cluster(fs, v)) {
        return FR_INT_ERR;
    }
    *c = v;
    return FR_OK;
}

// Leaves fs->wflag alone, so the caller must mark the window as changed.
void st_clust(const FATFS *fs, uint8_t *entry, uint32_t c) {
    st16(entry + DIR_CLUS_LO, c);
    if (fs->fs_type == FS_FAT32) {
        st16(entry + DIR_CLUS_HI, c >> 16);
    }
}

// Resolves a path one component at a time; for "/a/b", a is sought in the root and its cluster
// becomes the place to look for b. FR_NO_FILE means that only the last component is missing: lk
// then holds its parent directory and parsed name, ready for dir_register. A missing directory on
// the way gives FR_NO_PATH.
FRESULT follow_path(FATFS *fs, lookup_t *lk, const char *path) {
    uint32_t cluster = fs->cdir;
    if (*path == '/' || *path == '\\') {
        cluster = 0;
        while (*path == '/' || *path == '\\') {
            path++;
        }
    }
    lk->dir.sclust = cluster;
    lk->lfn_index = 0;
    // An empty path or one of separators only names the starting directory itself, which has no
    // entry to point at; NS_NONAME tells later calls so.
    if (*path == 0) {
        lk->sfn[11] = NS_NONAME | NS_LAST;
        return dir_seek(fs, &lk->dir, cluster, 0);
    }
    for (;;) {
        FRESULT res = create_name(fs, lk->sfn, &path);
        if (res != FR_OK) {
            return res;
        }
        uint8_t ns = lk->sfn[11];
        if ((ns & NS_DOT) && cluster == 0) {  // the root has no dot entries: both stay at the root
            if (ns & NS_LAST) {
                lk->sfn[11] = NS_NONAME | NS_LAST | NS_DOT;
                return dir_seek(fs, &lk->dir, 0, 0);
            }
            continue;
        }
        lk->dir.sclust = cluster;
        res = dir_find(fs, lk);
        if (res == FR_NO_FILE && !(ns & NS_LAST)) {
            return FR_NO_PATH;
        }
        if (res != FR_OK || (ns & NS_LAST)) {
            return res;
        }
        uint8_t *e;
        if ((res = dir_entry(fs, &lk->dir, &e)) != FR_OK) {
            return res;
        }
        if (!(e[DIR_ATTR] & AM_DIR)) {
            return FR_NO_PATH;
        }
        // The directory just found becomes the place to search for the next component.
        if ((res = ld_clust(fs, e, &cluster)) != FR_OK) {
            return res;
        }
        if (cluster == 0 && !(ns & NS_DOT)) {
            return FR_INT_ERR;  // only ".." may name the root
        }
    }
}

// Turns a finished lookup into the first cluster of the directory it names. Without an entry
// (NS_NONAME) this is the directory where the lookup ended; a result of 0 is the root, accepted
// from an entry only for a dot name.
FRESULT lookup_dir_cluster(FATFS *fs, const lookup_t *lk, uint32_t *c) {
    if (lk->sfn[11] & NS_NONAME) {
        *c = lk->dir.sclust;
        return FR_OK;
    }
    uint8_t *e;
    FRESULT res = dir_entry(fs, &lk->dir, &e);
    if (res != FR_OK) {
        return res;
    }
    if (!(e[DIR_ATTR] & AM_DIR)) {
        return FR_NO_PATH;
    }
    if ((res = ld_clust(fs, e, c)) != FR_OK) {
        return res;
    }
    return *c == 0 && !(lk->sfn[11] & NS_DOT) ? FR_INT_ERR : FR_OK;
}

// Expects lk and fs->lfnbuf as follow_path left them after FR_NO_FILE. Writes the name and leaves
// the attributes, cluster, times and size zero, with the short entry in the window for the caller
// to complete.
FRESULT dir_register(FATFS *fs, lookup_t *lk) {
    uint8_t ns = lk->sfn[11];
    if (ns & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    uint32_t sclust = lk->dir.sclust;
    unsigned len = lfn_len(fs->lfnbuf);
    uint8_t sn[11];
    memcpy(sn, lk->sfn, 11);
    FRESULT res;
    if (ns & NS_LOSS) {  // a numbered short name that no entry has yet
        unsigned seq = 1;
        for (;; seq++) {
            // Each number costs a full search of the directory, so the attempt ends with FR_DENIED
            // after 100.
            if (seq > 100) {
                return FR_DENIED;
            }
            make_numbered_sfn(sn, lk->sfn, fs->lfnbuf, seq);
            res = find_sfn(fs, &lk->dir, sclust, sn);
            if (res == FR_NO_FILE) {
                break;
            }
            if (res != FR_OK) {
                return res;
            }
        }
    }
    // Rounds up to whole parts and adds the short entry: 20 units need (20 + 12) / 13 = 2 parts,
    // so 3 entries.
    unsigned nent = ns & NS_LFN ? (len + LFN_CHARS - 1) / LFN_CHARS + 1 : 1;
    lk->dir.sclust = sclust;
    if ((res = dir_alloc(fs, &lk->dir, nent)) != FR_OK) {
        return res;
    }
    lk->lfn_index = lk->dir.index;
    // Taken from the final short name, after any numbering, since readers compare it with the
    // stored entry.
    uint8_t sum = sfn_checksum(sn);
    uint8_t *e;
    // Long-name parts first, the short entry that makes the object last.
    for (unsigned ord = nent - 1; ord > 0; ord--) {
        if ((res = dir_entry(fs, &lk->dir, &e)) != FR_OK) {
            return res;
        }
        put_lfn(fs->lfnbuf, len, e, uint8_t(ord | (ord == nent - 1 ? LLEF : 0)), sum);
        // Set before the walk goes on, because the next entry may lie in another sector and the
        // window must be written back first.
        fs->wflag = 1;
        if ((res = dir_next(fs, &lk->dir, false)) != FR_OK) {
            // dir_alloc has already walked this run, so reaching the end inside it means that the
            // structures disagree.
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    if ((res = dir_entry(fs, &lk->dir, &e)) != FR_OK) {
        return res;
    }
    memset(e, 0, DIR_ENTRY);
    memcpy(e, sn, 11);
    e[DIR_NTRES] = ns & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

// Marks the entries from lk->lfn_index to lk->dir.index as deleted: with 5 and 7, entries 5, 6 and
// 7. Only their first bytes change, and the object's clusters are not freed here.
FRESULT dir_remove(FATFS *fs, const lookup_t *lk) {
    fat_dirpos_t d;
    FRESULT res = dir_seek(fs, &d, lk->dir.sclust, lk->lfn_index);
    while (res == FR_OK) {
        uint8_t *e;
        if ((res = dir_entry(fs, &d, &e)) != FR_OK) {
            break;
        }
        e[0] = DDEM;
        fs->wflag = 1;
        if (d.index >= lk->dir.index) {
            return FR_OK;
        }
        res = dir_next(fs, &d, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Replaces the name typed by the caller in fs->lfnbuf with the one stored on the disk, whose case
// may differ. Reading restarts at lk->lfn_index; if it stops at another entry than the one looked
// up, the long name is not reported.
FRESULT reread_name(FATFS *fs, const lookup_t *lk, bool *has_lfn) {
    fat_dirpos_t d;
    uint32_t start;
    *has_lfn = false;
    FRESULT res = dir_seek(fs, &d, lk->dir.sclust, lk->lfn_index);
    if (res == FR_OK) {
        res = dir_read(fs, &d, &start, has_lfn, false);
    }
    if (res == FR_OK && d.index != lk->dir.index) {
        *has_lfn = false;
    }
    if (res == FR_NO_FILE) {
        res = FR_INT_ERR;
    }
    return res;
}

// c must be a directory other than the root, which has no dot entries. A parent of 0 means the
// root, and a missing ".." is reported as FR_INT_ERR.
FRESULT dir_parent(FATFS *fs, uint32_t c, uint32_t *parent) {
    static const uint8_t dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    fat_dirpos_t d;
    FRESULT res = find_sfn(fs, &d, c, dotdot);
    uint8_t *e;
    if (res == FR_OK && (res = dir_entry(fs, &d, &e)) == FR_OK) {
        res = ld_clust(fs, e, parent);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

FRESULT dir_alloc_entry(FATFS *fs, fat_dirpos_t *d, uint32_t sclust) {
    d->sclust = sclust;
    return dir_alloc(fs, d, 1);
}

// e must still be in the window, and fs->lfnbuf must still hold this entry's long name when
// has_lfn is true.
void get_fileinfo(FATFS *fs, const uint8_t *e, bool has_lfn, FILINFO *fno) {
    fno->fattrib = e[DIR_ATTR] & AM_MASK;
    fno->fsize = fno->fattrib & AM_DIR ? 0 : ld32(e + DIR_SIZE);
    fat_datetime_t t = fat_time_unpack(ld32(e + DIR_WRT_TIME));
    // Unpacking and packing again replaces impossible values, so a stored month of 0 is reported
    // as 1980-01-01.
    uint32_t stamp = fat_time_pack(t.year, t.month, t.day, t.hour, t.minute, t.second);
    fno->fdate = uint16_t(stamp >> 16);
    fno->ftime = uint16_t(stamp);
    sfn_to_text(e, fno->altname, false);
    // Falls back to the short name when there is no long name or its conversion fails, so fname is
    // filled either way.
    if (!has_lfn || !utf16_to_utf8(fs->lfnbuf, lfn_len(fs->lfnbuf), fno->fname, sizeof fno->fname)) {
        sfn_to_text(e, fno->fname, true);
    }
}

}  // namespace fat
