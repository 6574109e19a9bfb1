// Calls on names and directories: f_opendir, f_readdir, f_closedir, f_stat,
// f_unlink, f_rename, f_mkdir, f_chdir, f_getcwd, f_utime, f_getlabel and
// f_setlabel.
//
// Write order: a new entry is complete (its directory cluster written, its
// long-name parts before its short entry) before anything refers to it; a
// moved entry exists under its new name before the old one is deleted; an
// entry is deleted before its clusters are freed.
#include <cstring>

#include "lib/fat/fat_internal.h"

using namespace fat;

namespace {

// The first byte is enough, as create_name drops leading dots from the short form of any other
// name.
bool is_dot_entry(const uint8_t *e) { return e[0] == '.'; }

// Whether the directory starting at c holds anything besides "." and "..".
FRESULT dir_is_empty(FATFS *fs, uint32_t c, bool *empty) {
    // Stops at the first real entry. Running off the end, FR_NO_FILE, is the answer "empty" and
    // becomes FR_OK; with any other error *empty must not be used.
    fat_dirpos_t d;
    FRESULT res = dir_seek(fs, &d, c, 0);
    while (res == FR_OK) {
        uint32_t start;
        bool has_lfn;
        if ((res = dir_read(fs, &d, &start, &has_lfn, false)) != FR_OK) {
            break;
        }
        uint8_t *e;
        if ((res = dir_entry(fs, &d, &e)) != FR_OK) {
            return res;
        }
        if (!is_dot_entry(e)) {
            *empty = false;
            return FR_OK;
        }
        res = dir_next(fs, &d, false);
    }
    *empty = true;
    return res == FR_NO_FILE ? FR_OK : res;
}

// Checks the volume and resolves the path (follow_path's result).
FRESULT lookup(FATFS *fs, lookup_t *lk, const char *path, bool write) {
    // FR_NO_FILE is passed on unchanged because f_mkdir depends on it: there it means that the
    // name is still free.
    if (path == nullptr) {
        return FR_INVALID_NAME;
    }
    FRESULT res = find_volume(fs, write);
    return res == FR_OK ? follow_path(fs, lk, path) : res;
}

// A path that must name an existing entry (not the root, not a dot name).
FRESULT find_entry(FATFS *fs, lookup_t *lk, const char *path, bool write, uint8_t **e) {
    // On success *e points into the volume's window, so it is good only until another sector is
    // loaded. Callers copy what they need first, and set wflag after changing the entry in place.
    FRESULT res = lookup(fs, lk, path, write);
    if (res == FR_OK && (lk->sfn[11] & (NS_NONAME | NS_DOT))) {
        res = FR_INVALID_NAME;
    }
    if (res == FR_OK) {
        res = dir_entry(fs, &lk->dir, e);
    }
    return res;
}

// Together with the sector number this identifies an entry for find_open: index 35 with 16 entries
// in a sector is slot 3.
uint8_t entry_ofs(const fat_dirpos_t *d) { return uint8_t(d->index % ENTRIES_PER_SECTOR); }

// Finds the volume label's entry in the root (FR_NO_FILE when none).
FRESULT find_label(FATFS *fs, fat_dirpos_t *d) {
    // Cluster 0 stands for the root directory, the one place where a volume label is kept.
    uint32_t start;
    bool has_lfn;
    FRESULT res = dir_seek(fs, d, 0, 0);
    return res == FR_OK ? dir_read(fs, d, &start, &has_lfn, true) : res;
}

// An open file whose entry moved to d.
void move_open(FATFS *fs, int slot, const fat_dirpos_t *d) {
    // A negative slot means that the file is not open. Otherwise the open file would go on
    // updating its old place, which some other entry may have taken since.
    if (slot >= 0) {
        fs->open_files[slot].sect = d->sect;
        fs->open_files[slot].ofs = entry_ofs(d);
    }
}

// Deepest tree walked when checking that a directory is not moved into itself.
constexpr unsigned MAX_DEPTH = 4096;

}  // namespace

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path) {
    if (dp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // fs is cleared first and set again only when every step has worked, so a failed open does not
    // leave dp attached to a volume. The id is stored with it to let validate() notice that the
    // volume has been mounted anew.
    dp->fs = nullptr;
    FRESULT res = find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    lookup_t lk;
    res = follow_path(fs, &lk, path);
    uint32_t c = 0;
    if (res == FR_OK) {
        res = lookup_dir_cluster(fs, &lk, &c);
    }
    if (res == FR_OK) {
        res = dir_seek(fs, &dp->pos, c, 0);
    }
    // A directory that is not there is reported as a missing path, as f_chdir does too.
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    if (res == FR_OK) {
        dp->fs = fs;
        dp->id = fs->id;
    }
    return res;
}

// Hands out one entry per call and moves on past it; a null fno rewinds to the start instead. The
// end is not an error: it returns FR_OK with an empty fname. The "." and ".." entries are passed
// over inside the loop.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FATFS *fs = dp->fs;
    FRESULT res = validate(fs, dp->id);
    if (res != FR_OK) {
        return res;
    }
    if (fno == nullptr) {
        return dir_seek(fs, &dp->pos, dp->pos.sclust, 0);
    }
    for (;;) {
        uint32_t start;
        bool has_lfn;
        res = dp->pos.sect ? dir_read(fs, &dp->pos, &start, &has_lfn, false) : FR_NO_FILE;
        if (res == FR_NO_FILE) {
            // A zero sector records that the end was reached, so further calls report the end
            // again without reading.
            dp->pos.sect = 0;
            fno->fname[0] = 0;
            fno->altname[0] = 0;
            return FR_OK;
        }
        uint8_t *e;
        if (res != FR_OK || (res = dir_entry(fs, &dp->pos, &e)) != FR_OK) {
            return res;
        }
        bool dot = is_dot_entry(e);
        if (!dot) {
            // The entry and its long name have to be taken before dir_next, which may load another
            // sector over them.
            get_fileinfo(fs, e, has_lfn, fno);
        }
        res = dir_next(fs, &dp->pos, false);
        // FR_NO_FILE here means only that nothing follows. The entry just read is still delivered,
        // and the next pass or call reports the end.
        if (res != FR_OK && res != FR_NO_FILE) {
            return res;
        }
        if (!dot) {
            return FR_OK;
        }
    }
}

FRESULT f_closedir(FF_DIR *dp) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = validate(dp->fs, dp->id);
    if (res == FR_OK) {
        // Nothing needs writing for a directory that was only read, so closing just detaches dp
        // from the volume.
        dp->fs = nullptr;
    }
    return res;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    lookup_t lk;
    FRESULT res = lookup(fs, &lk, path, false);
    if (res == FR_OK && (lk.sfn[11] & NS_NONAME)) {
        return FR_INVALID_NAME;  // the root has no entry
    }
    // A null fno makes this a plain test of whether the path exists.
    if (res != FR_OK || fno == nullptr) {
        return res;
    }
    bool has_lfn = false;
    // After the lookup the name buffer holds the spelling used in the path, so the stored name is
    // read back. This comes before dir_entry because it can change the window that e points into.
    // Dot names have no long name to fetch.
    if (!(lk.sfn[11] & NS_DOT) && (res = reread_name(fs, &lk, &has_lfn)) != FR_OK) {
        return res;
    }
    uint8_t *e;
    if ((res = dir_entry(fs, &lk.dir, &e)) == FR_OK) {
        get_fileinfo(fs, e, has_lfn, fno);
    }
    return res;
}

FRESULT f_unlink(FATFS *fs, const char *path) {
    lookup_t lk;
    uint8_t *e;
    FRESULT res = find_entry(fs, &lk, path, true, &e);
    if (res != FR_OK) {
        return res;
    }
    // The attribute and the first cluster are taken now, while e is valid; the scan in
    // dir_is_empty loads other sectors into the window.
    uint8_t attr = e[DIR_ATTR];
    uint32_t c;
    if ((res = ld_clust(fs, e, &c)) != FR_OK) {
        return res;
    }
    if (attr & AM_RDO) {
        return FR_DENIED;
    }
    // An open file would go on using clusters that are about to be freed.
    if (find_open(fs, lk.dir.sect, entry_ofs(&lk.dir)) >= 0) {
        return FR_LOCKED;
    }
    if (attr & AM_DIR) {
        // Cluster 0 would send dir_is_empty to the root directory, so a damaged entry is refused
        // before the scan.
        if (c == 0) {
            return FR_INT_ERR;
        }
        if (c == fs->cdir) {
            return FR_DENIED;  // the current directory stays
        }
        bool empty;
        if ((res = dir_is_empty(fs, c, &empty)) != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    // The deletion is pushed to the drive before any cluster is freed. Stopping in between only
    // loses some space; the other order could leave an entry pointing at clusters given to a new
    // file.
    if ((res = dir_remove(fs, &lk)) != FR_OK || (res = sync_window(fs)) != FR_OK) {
        return res;
    }
    // An empty file has no first cluster and therefore no chain to free.
    if (c != 0 && (res = free_chain(fs, c, 0)) != FR_OK) {
        return res;
    }
    return sync_fs(fs);
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    lookup_t lk;
    FRESULT res = lookup(fs, &lk, path, true);
    // Success of the lookup is the failure case here. Only FR_NO_FILE goes on: the parent exists,
    // lk.dir describes it and lk holds the new name.
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (lk.sfn[11] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    uint32_t parent = lk.dir.sclust;
    // Read once, so that the new entry, "." and ".." all carry the same time.
    uint32_t tm = get_fattime();
    uint32_t c;
    if ((res = alloc_cluster(fs, &c, true)) != FR_OK) {
        return res;
    }
    // The new directory's "." and ".." are on the drive before its entry.
    if ((res = clear_window(fs, clust2sect(fs, c))) != FR_OK) {
        return res;
    }
    for (unsigned i = 0; i < 2; i++) {
        uint8_t *e = fs->win + i * DIR_ENTRY;
        memset(e, ' ', 11);
        e[0] = '.';
        if (i) {
            e[1] = '.';
        }
        e[DIR_ATTR] = AM_DIR;
        st32(e + DIR_CRT_TIME, tm);
        st32(e + DIR_WRT_TIME, tm);
        // The upper half of tm is the date; the last access field stores no time of day.
        st16(e + DIR_LST_ACC, tm >> 16);
        st_clust(fs, e, i ? parent : c);
    }
    // The window is written out now because dir_register needs it for the parent's sectors.
    if ((res = sync_window(fs)) != FR_OK) {
        return res;
    }
    uint8_t *e;
    if ((res = dir_register(fs, &lk)) != FR_OK || (res = dir_entry(fs, &lk.dir, &e)) != FR_OK) {
        // No entry refers to the new cluster, so without this it would stay allocated with nothing
        // leading to it.
        FRESULT undo = free_chain(fs, c, 0);
        (void)undo;  // the first error is the one to report
        (void)sync_fs(fs);
        return res;
    }
    e[DIR_ATTR] = AM_DIR;
    st32(e + DIR_CRT_TIME, tm);
    st32(e + DIR_WRT_TIME, tm);
    st16(e + DIR_LST_ACC, tm >> 16);
    st_clust(fs, e, c);
    fs->wflag = 1;
    return sync_fs(fs);
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    lookup_t lo;
    uint8_t *e;
    FRESULT res = find_entry(fs, &lo, path_old, true, &e);
    if (res != FR_OK) {
        return res;
    }
    if (path_new == nullptr) {
        return FR_INVALID_NAME;
    }
    uint8_t body[DIR_ENTRY];
    // e points into the window, which the lookup of the new path replaces, so everything later
    // works from this copy.
    memcpy(body, e, DIR_ENTRY);
    bool isdir = body[DIR_ATTR] & AM_DIR;
    uint32_t oc;
    if ((res = ld_clust(fs, body, &oc)) != FR_OK) {
        return res;
    }
    if (isdir && oc == 0) {
        return FR_INT_ERR;
    }
    // Unlike f_unlink, a rename accepts an open source; the slot is remembered so that move_open
    // can point it at the new entry.
    int slot = find_open(fs, lo.dir.sect, entry_ofs(&lo.dir));

    lookup_t ln;
    res = follow_path(fs, &ln, path_new);
    if (res == FR_OK && (ln.sfn[11] & (NS_NONAME | NS_DOT))) {
        return FR_EXIST;
    }
    if (res == FR_OK && ln.dir.sclust == lo.dir.sclust && ln.dir.index == lo.dir.index) {
        res = FR_NO_FILE;  // the same entry under another case: write it anew
    }
    if (isdir && (res == FR_OK || res == FR_NO_FILE) && ln.dir.sclust != lo.dir.sclust) {
        // A directory may not move below itself: that would cut it off.
        uint32_t p = ln.dir.sclust;
        // Climbs from the new parent to the root and refuses if it meets the directory being
        // moved. Moving /a to /a/b/c starts at b, then reaches a, which is oc. The depth limit
        // ends the climb when damaged parent links form a loop.
        for (unsigned depth = 0; p != 0; depth++) {
            if (p == oc) {
                return FR_INVALID_NAME;
            }
            FRESULT up = depth >= MAX_DEPTH ? FR_INT_ERR : dir_parent(fs, p, &p);
            if (up != FR_OK) {
                return up;
            }
        }
    }
    if (res == FR_OK) {
        // Replace an existing file by a file. Its entry takes the source's
        // clusters, then the source's entry goes, then the old clusters.
        uint8_t *t;
        if ((res = dir_entry(fs, &ln.dir, &t)) != FR_OK) {
            return res;
        }
        if (isdir || (t[DIR_ATTR] & (AM_DIR | AM_VOL))) {
            return FR_EXIST;
        }
        if (t[DIR_ATTR] & AM_RDO) {
            return FR_DENIED;
        }
        // Only the source may be open: a file open on the target would lose its clusters below.
        if (find_open(fs, ln.dir.sect, entry_ofs(&ln.dir)) >= 0) {
            return FR_LOCKED;
        }
        // The target's first cluster has to be read before the copy overwrites it, or its old
        // chain could no longer be freed.
        uint32_t tc;
        if ((res = ld_clust(fs, t, &tc)) != FR_OK) {
            return res;
        }
        memcpy(t + DIR_ATTR, body + DIR_ATTR, 1);
        // The two copies skip the name and the DIR_NTRES byte between them, so the target keeps
        // its own spelling and case flags while times, first cluster and size come from the
        // source.
        memcpy(t + DIR_CRT_TENTH, body + DIR_CRT_TENTH, DIR_ENTRY - DIR_CRT_TENTH);
        fs->wflag = 1;
        // The window writes the target's sector before it moves on to the
        // source's; when both share a sector the change is one write.
        if ((res = dir_remove(fs, &lo)) != FR_OK || (res = sync_window(fs)) != FR_OK) {
            return res;
        }
        move_open(fs, slot, &ln.dir);
        // If a damaged volume has both entries on the same chain, freeing it would destroy the
        // file just moved. An empty target has nothing to free.
        if (tc != 0 && tc != oc && (res = free_chain(fs, tc, 0)) != FR_OK) {
            return res;
        }
        return sync_fs(fs);
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (ln.sfn[11] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    uint32_t new_parent = ln.dir.sclust;
    if ((res = dir_register(fs, &ln)) != FR_OK || (res = dir_entry(fs, &ln.dir, &e)) != FR_OK) {
        return res;
    }
    // The case flags belong to the new name, but their byte lies inside the range copied from the
    // old entry, so they are saved and put back.
    uint8_t nt = e[DIR_NTRES];
    memcpy(e + DIR_ATTR, body + DIR_ATTR, DIR_ENTRY - DIR_ATTR);
    e[DIR_NTRES] = nt;
    if (!isdir) {
        // The archive mark tells backup programs that the file has changed.
        e[DIR_ATTR] |= AM_ARC;
    }
    fs->wflag = 1;
    if (isdir && new_parent != lo.dir.sclust) {  // ".." follows the move
        static const uint8_t dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        fat_dirpos_t d;
        // Index 1 is where ".." belongs; it is rewritten only when the name there really matches,
        // so another entry in that place is not damaged.
        if ((res = dir_seek(fs, &d, oc, 1)) != FR_OK) {
            return res;
        }
        uint8_t *dd;
        if (d.sect && dir_entry(fs, &d, &dd) == FR_OK && memcmp(dd, dotdot, 11) == 0) {
            st_clust(fs, dd, new_parent);
            fs->wflag = 1;
        }
    }
    if ((res = dir_remove(fs, &lo)) != FR_OK) {
        return res;
    }
    move_open(fs, slot, &ln.dir);
    return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    lookup_t lk;
    FRESULT res = lookup(fs, &lk, path, false);
    uint32_t c;
    if (res == FR_OK && (res = lookup_dir_cluster(fs, &lk, &c)) == FR_OK) {
        // Only the first cluster is kept, not the path, and only on success; a failed call leaves
        // the current directory as it was. f_getcwd has to rebuild the text from this number.
        fs->cdir = c;
    }
    return res == FR_NO_FILE ? FR_NO_PATH : res;
}

FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len) {
    // Two bytes are the least that can hold "/" and its terminator.
    if (buff == nullptr || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    buff[0] = 0;
    FRESULT res = find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // Built from the end: each level looks up its name in its parent.
    unsigned i = len - 1;
    buff[i] = 0;
    uint32_t c = fs->cdir;
    // Cluster 0 is the root, where the climb ends. Each pass puts one "/name" in front of the text
    // already collected at the end of buff, with i marking where that text begins.
    while (c != 0) {
        uint32_t parent;
        if ((res = dir_parent(fs, c, &parent)) != FR_OK) {
            return res;
        }
        fat_dirpos_t d;
        if ((res = dir_seek(fs, &d, parent, 0)) != FR_OK) {
            return res;
        }
        uint8_t *e = nullptr;
        bool has_lfn = false;
        for (;;) {
            uint32_t start, ec;
            res = dir_read(fs, &d, &start, &has_lfn, false);
            if (res == FR_OK) {
                res = dir_entry(fs, &d, &e);
            }
            if (res == FR_NO_FILE) {
                return FR_INT_ERR;  // the parent does not list it
            }
            if (res != FR_OK) {
                return res;
            }
            // The parent knows its child only by first cluster, so that is compared, and only for
            // directories.
            if (!is_dot_entry(e) && (e[DIR_ATTR] & AM_DIR) && ld_clust(fs, e, &ec) == FR_OK && ec == c) {
                break;
            }
            if ((res = dir_next(fs, &d, false)) != FR_OK) {
                return res == FR_NO_FILE ? FR_INT_ERR : res;
            }
        }
        // The name is converted into the free front of buff, then moved up.
        if (has_lfn) {
            unsigned len16 = 0;
            while (len16 < FAT_LFN_MAX && fs->lfnbuf[len16]) {
                len16++;
            }
            // Giving i as the capacity keeps the conversion off the finished text behind it. A
            // long name that does not fit or holds a lone surrogate is replaced by the short name,
            // which may still fit.
            if (!utf16_to_utf8(fs->lfnbuf, len16, buff, i)) {
                has_lfn = false;
            }
        }
        if (!has_lfn) {
            char sn[37];
            sfn_to_text(e, sn, true);
            if (strlen(sn) + 1 > i) {
                return FR_NOT_ENOUGH_CORE;
            }
            memcpy(buff, sn, strlen(sn) + 1);
        }
        unsigned n = unsigned(strlen(buff));
        // There must be room for the name and its slash. With len 16 and the directory "docs", i
        // goes from 15 to 11 for the name and to 10 for the slash, and the last step moves 6 bytes
        // to the front.
        if (n + 1 > i) {
            return FR_NOT_ENOUGH_CORE;
        }
        memmove(buff + i - n, buff, n);
        i -= n;
        buff[--i] = '/';
        c = parent;
    }
    // Nothing was added, so the current directory is the root itself.
    if (i == len - 1) {
        buff[--i] = '/';
    }
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

// Of *fno only ftime and fdate are used; the entry's other times stay as they are.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    if (fno == nullptr) {
        return FR_INVALID_PARAMETER;
    }
    lookup_t lk;
    uint8_t *e;
    FRESULT res = find_entry(fs, &lk, path, true, &e);
    if (res != FR_OK) {
        return res;
    }
    st16(e + DIR_WRT_TIME, fno->ftime);
    st16(e + DIR_WRT_TIME + 2, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

// Either output pointer may be null to skip that part. label needs 34 bytes: eleven characters of
// up to three bytes and the terminator. A volume without a label entry gives an empty string, not
// an error.
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn) {
    FRESULT res = find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        label[0] = 0;
        fat_dirpos_t d;
        res = find_label(fs, &d);
        uint8_t *e;
        if (res == FR_OK && (res = dir_entry(fs, &d, &e)) == FR_OK) {
            unsigned pos = 0, end = 11;
            while (end > 0 && e[end - 1] == ' ') {
                end--;
            }
            for (unsigned i = 0; i < end; i++) {
                uint16_t u = e[i] < 0x20 ? uint16_t('_') : oem2uni(e[i]);
                uint16_t one[1] = {u};
                // Each character is converted with its own terminator, which the next one
                // overwrites, so the text is complete at every step and strlen gives the bytes
                // added.
                if (!utf16_to_utf8(one, 1, label + pos, 34 - pos)) {
                    break;
                }
                pos += unsigned(strlen(label + pos));
            }
        }
        if (res == FR_NO_FILE) {
            res = FR_OK;
        }
        if (res != FR_OK) {
            return res;
        }
    }
    if (vsn) {
        if ((res = move_window(fs, fs->volbase)) != FR_OK) {
            return res;
        }
        // The id lies in the block that ends the header, and FAT32 has more fields before it.
        unsigned at = fs->fs_type == FS_FAT32 ? offsetof(bs32_t, tail) : offsetof(bs16_t, tail);
        *vsn = ld32(fs->win + at + offsetof(bs_tail_t, vol_id));
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    if (label == nullptr) {
        return FR_INVALID_NAME;
    }
    FRESULT res = find_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    // The label: up to 11 printable ASCII characters, in upper case (the
    // host's checkers refuse other bytes in a label).
    uint8_t name[11];
    memset(name, ' ', 11);
    unsigned n = 0;
    for (const char *p = label; *p; p++) {
        uint8_t c = uint8_t(*p);
        // Control bytes are refused first, so strchr is not given a zero. The length test comes
        // before the store below, so a twelfth character, even a space, is refused rather than
        // written past name.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) || n >= 11) {
            return FR_INVALID_NAME;
        }
        name[n++] = c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
    }
    // A label made only of spaces shrinks to nothing and, like an empty string, removes the label.
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && (name[0] == ' ' || name[0] == DDEM)) {
        return FR_INVALID_NAME;
    }
    // The root entry first...
    fat_dirpos_t d;
    res = find_label(fs, &d);
    uint8_t *e;
    if (res == FR_OK) {
        if ((res = dir_entry(fs, &d, &e)) != FR_OK) {
            return res;
        }
        if (n == 0) {
            e[0] = DDEM;
        } else {
            memcpy(e, name, 11);
            st32(e + DIR_WRT_TIME, get_fattime());
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        if (n != 0) {
            if ((res = dir_alloc_entry(fs, &d, 0)) != FR_OK || (res = dir_entry(fs, &d, &e)) != FR_OK) {
                return res;
            }
            // Clearing the whole entry leaves its first cluster and size at zero, as a label owns
            // no data.
            memset(e, 0, DIR_ENTRY);
            memcpy(e, name, 11);
            e[DIR_ATTR] = AM_VOL;
            st32(e + DIR_WRT_TIME, get_fattime());
            fs->wflag = 1;
        }
    } else {
        return res;
    }
    if ((res = sync_window(fs)) != FR_OK) {
        return res;
    }
    // ...then the copy in the boot sector (and its backup), where the boot
    // sector has the extended fields that hold one.
    static const uint8_t no_name[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
    // With no label the boot sector gets the same filler text that f_mkfs writes.
    const uint8_t *text = n ? name : no_name;
    unsigned tail = fs->fs_type == FS_FAT32 ? offsetof(bs32_t, tail) : offsetof(bs16_t, tail);
    uint8_t head[sizeof(bs32_t)];
    if ((res = move_window(fs, fs->volbase)) != FR_OK) {
        return res;
    }
    if (fs->win[tail + offsetof(bs_tail_t, boot_sig)] == 0x29) {
        // The header is saved before the change, because the backup still has the old label and
        // must be compared with the old contents.
        memcpy(head, fs->win, sizeof head);
        memcpy(fs->win + tail + offsetof(bs_tail_t, vol_lab), text, 11);
        fs->wflag = 1;
        if ((res = sync_window(fs)) != FR_OK) {
            return res;
        }
        // Zero means that the volume has no backup boot sector.
        if (fs->bk_boot) {
            if ((res = move_window(fs, fs->bk_boot)) != FR_OK) {
                return res;
            }
            if (memcmp(fs->win, head, sizeof head) == 0) {  // only a true copy is kept equal
                memcpy(fs->win + tail + offsetof(bs_tail_t, vol_lab), text, 11);
                fs->wflag = 1;
            }
        }
    }
    return sync_fs(fs);
}
