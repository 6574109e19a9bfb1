// Shared inside the FAT module: the on-disk records (their layout fixed by
// the FAT format, read and written only through the little-endian helpers
// below), and the volume, name and directory routines the call files use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/fat/fat.h"

namespace fat {

// ---- little-endian fields ------------------------------------------------

inline uint16_t ld16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ld32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void st16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void st32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// ---- on-disk records -------------------------------------------------------
// Byte arrays only, so the records have no padding; fields are reached as
// window offsets through offsetof.

struct bpb_t {  // boot sector: the BIOS parameter block common to all types
    uint8_t jump[3];
    uint8_t oem[8];
    uint8_t bytes_per_sec[2];
    uint8_t sec_per_clus;
    uint8_t rsvd_sec_cnt[2];
    uint8_t num_fats;
    uint8_t root_ent_cnt[2];
    uint8_t tot_sec16[2];
    uint8_t media;
    uint8_t fat_sz16[2];
    uint8_t sec_per_trk[2];
    uint8_t num_heads[2];
    uint8_t hidd_sec[4];
    uint8_t tot_sec32[4];
};
static_assert(sizeof(bpb_t) == 36);

struct bs_tail_t {  // the part after the FAT12/16 or FAT32 fields
    uint8_t drv_num;
    uint8_t reserved1;
    uint8_t boot_sig;
    uint8_t vol_id[4];
    uint8_t vol_lab[11];
    uint8_t fil_sys_type[8];
};
static_assert(sizeof(bs_tail_t) == 26);

struct bs16_t {  // FAT12/16 boot sector head
    bpb_t bpb;
    bs_tail_t tail;
};
static_assert(sizeof(bs16_t) == 62);

struct bs32_t {  // FAT32 boot sector head
    bpb_t bpb;
    uint8_t fat_sz32[4];
    uint8_t ext_flags[2];
    uint8_t fs_ver[2];
    uint8_t root_clus[4];
    uint8_t fs_info[2];
    uint8_t bk_boot_sec[2];
    uint8_t reserved[12];
    bs_tail_t tail;
};
static_assert(sizeof(bs32_t) == 90);
static_assert(offsetof(bs32_t, tail) + offsetof(bs_tail_t, vol_lab) == 71);

constexpr unsigned BS_SIGNATURE = 510;  // 0x55 0xAA

struct fsinfo_t {
    uint8_t lead_sig[4];  // "RRaA"
    uint8_t reserved1[480];
    uint8_t struc_sig[4];  // "rrAa"
    uint8_t free_count[4];
    uint8_t nxt_free[4];
    uint8_t reserved2[12];
    uint8_t trail_sig[4];  // 00 00 55 AA
};
static_assert(sizeof(fsinfo_t) == FAT_SECTOR_SIZE);

struct mbr_part_t {  // one partition entry of a master boot record
    uint8_t boot;
    uint8_t chs_start[3];
    uint8_t type;
    uint8_t chs_end[3];
    uint8_t lba_start[4];
    uint8_t num_sectors[4];
};
static_assert(sizeof(mbr_part_t) == 16);
constexpr unsigned MBR_TABLE = 446;

struct dirent_t {  // short-name directory entry
    uint8_t name[11];
    uint8_t attr;
    uint8_t nt_res;  // 0x08: base name in lower case, 0x10: extension in lower case
    uint8_t crt_time_tenth;
    uint8_t crt_time[2];
    uint8_t crt_date[2];
    uint8_t lst_acc_date[2];
    uint8_t fst_clus_hi[2];
    uint8_t wrt_time[2];
    uint8_t wrt_date[2];
    uint8_t fst_clus_lo[2];
    uint8_t file_size[4];
};
static_assert(sizeof(dirent_t) == 32);

struct lfnent_t {  // long-name directory entry
    uint8_t ord;
    uint8_t name1[10];
    uint8_t attr;  // 0x0F
    uint8_t type;  // 0
    uint8_t chksum;
    uint8_t name2[12];
    uint8_t fst_clus_lo[2];  // 0
    uint8_t name3[4];
};
static_assert(sizeof(lfnent_t) == 32);

constexpr unsigned DIR_ENTRY = 32;
constexpr unsigned ENTRIES_PER_SECTOR = FAT_SECTOR_SIZE / DIR_ENTRY;
constexpr uint32_t MAX_DIR_ENTRIES = 65536;  // a directory holds at most 2 MiB
constexpr uint8_t DDEM = 0xE5;               // first name byte of a deleted entry
constexpr uint8_t AM_LFN = 0x0F;
constexpr uint8_t AM_MASK = 0x3F;
constexpr uint8_t LLEF = 0x40;  // ord flag of the last long-name entry
constexpr unsigned LFN_CHARS = 13;
constexpr uint8_t NT_LOWER_BODY = 0x08;
constexpr uint8_t NT_LOWER_EXT = 0x10;

constexpr unsigned DIR_NAME = offsetof(dirent_t, name);
constexpr unsigned DIR_ATTR = offsetof(dirent_t, attr);
constexpr unsigned DIR_NTRES = offsetof(dirent_t, nt_res);
constexpr unsigned DIR_CRT_TENTH = offsetof(dirent_t, crt_time_tenth);
constexpr unsigned DIR_CRT_TIME = offsetof(dirent_t, crt_time);
constexpr unsigned DIR_LST_ACC = offsetof(dirent_t, lst_acc_date);
constexpr unsigned DIR_CLUS_HI = offsetof(dirent_t, fst_clus_hi);
constexpr unsigned DIR_WRT_TIME = offsetof(dirent_t, wrt_time);
constexpr unsigned DIR_CLUS_LO = offsetof(dirent_t, fst_clus_lo);
constexpr unsigned DIR_SIZE = offsetof(dirent_t, file_size);

// ---- volume (fat_volume.cpp) ----------------------------------------------

// Mount numbers and flags kept in FIL::flag beside FA_READ/FA_WRITE.
constexpr uint8_t FA_MODIFIED = 0x40;

constexpr uint32_t BAD_SECTOR = 0xFFFFFFFF;

// Checks the volume (mounting it when needed) and, for `write`, that the
// drive may be written.
FRESULT find_volume(FATFS *fs, bool write);
// Checks that an object opened under `id` is still valid on `fs`.
FRESULT validate(FATFS *fs, uint16_t id);

// Sector access bounded to the volume.
FRESULT read_sectors(FATFS *fs, uint8_t *buf, uint32_t sect, unsigned count);
FRESULT write_sectors(FATFS *fs, const uint8_t *buf, uint32_t sect, unsigned count);
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, uint32_t sect);
// Points the window at `sect` without reading it, cleared to zeros.
FRESULT clear_window(FATFS *fs, uint32_t sect);
// Writes everything pending (window, FSInfo) and asks the drive to sync.
FRESULT sync_fs(FATFS *fs);

inline bool valid_cluster(const FATFS *fs, uint32_t c) { return c >= 2 && c < fs->n_fatent; }
inline uint32_t clust2sect(const FATFS *fs, uint32_t c) { return fs->database + (c - 2) * fs->csize; }
inline uint32_t cluster_bytes(const FATFS *fs) { return uint32_t(fs->csize) * FAT_SECTOR_SIZE; }

// The FAT entry of cluster c (already checked to be valid).
FRESULT get_fat(FATFS *fs, uint32_t c, uint32_t *val);
FRESULT put_fat(FATFS *fs, uint32_t c, uint32_t val);
// The cluster after c: *next = 0 at the end of the chain; a free, bad or
// out-of-range link is FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, uint32_t c, uint32_t *next);
// Takes a free cluster and marks it as the end of a chain; FR_DENIED when
// the volume is full. With `zero`, its sectors are cleared first.
FRESULT alloc_cluster(FATFS *fs, uint32_t *c, bool zero);
// Frees the chain starting at c. With prev != 0, prev becomes the chain's
// end first (so the rest is cut off before it is freed).
FRESULT free_chain(FATFS *fs, uint32_t c, uint32_t prev);
// Number of free clusters (counted when not known).
FRESULT count_free(FATFS *fs, uint32_t *n);

// ---- names (fat_name.cpp) -------------------------------------------------

// Flags of a parsed name component (byte 11 of the short-name buffer).
constexpr uint8_t NS_LOSS = 0x01;  // the short name is not the name itself: a long name is needed
constexpr uint8_t NS_LFN = 0x02;   // a long-name entry is needed
constexpr uint8_t NS_LAST = 0x04;  // last component of the path
constexpr uint8_t NS_BODY = 0x08;  // base name all lower case
constexpr uint8_t NS_EXT = 0x10;   // extension all lower case
constexpr uint8_t NS_DOT = 0x20;   // "." or ".."
constexpr uint8_t NS_NONAME = 0x80;  // the path names a directory itself, no entry

// Parses the next component of *path into fs->lfnbuf (UTF-16, NUL-ended)
// and sfn (11 name bytes + flags), advancing *path past it and its
// separators.
FRESULT create_name(FATFS *fs, uint8_t sfn[12], const char **path);
// Upper case of a UTF-16 unit (letters of the common alphabets).
uint16_t wtoupper(uint16_t c);
// Code page 437 to UTF-16 and back (0 when the character has no byte).
uint16_t oem2uni(uint8_t c);
uint8_t uni2oem(uint16_t c);
// Appends the UTF-8 form of a UTF-16 string of n units to out[*pos..cap).
// False when it does not fit or is not valid UTF-16.
bool utf16_to_utf8(const uint16_t *s, unsigned n, char *out, unsigned cap);
// The name of a short entry as text ("NAME.EXT", case bits applied).
void sfn_to_text(const uint8_t *entry, char *out, bool apply_case);
uint8_t sfn_checksum(const uint8_t *name);
// Numbered short name ("BASE~N") for the long name in fs->lfnbuf.
void make_numbered_sfn(uint8_t dst[11], const uint8_t src[11], const uint16_t *lfn, unsigned seq);

// ---- directories (fat_dir.cpp) ---------------------------------------------

struct lookup_t {
    fat_dirpos_t dir;   // the directory searched; at the entry when found
    uint32_t lfn_index; // first entry of the found object's name
    uint8_t sfn[12];    // short form of the last component + NS_* flags
};

// Sets the position to entry `index` of the directory starting at sclust.
FRESULT dir_seek(FATFS *fs, fat_dirpos_t *d, uint32_t sclust, uint32_t index);
// Next entry; FR_NO_FILE past the end; with `stretch` a full directory
// (not the fixed root) grows by a zeroed cluster (FR_DENIED when none is free).
FRESULT dir_next(FATFS *fs, fat_dirpos_t *d, bool stretch);
// The entry at the position (the window is moved there).
FRESULT dir_entry(FATFS *fs, const fat_dirpos_t *d, uint8_t **entry);
// Reads forward to the next object (not deleted, not a label, not a long
// name part); on return fs->lfnbuf holds its long name when *has_lfn.
FRESULT dir_read(FATFS *fs, fat_dirpos_t *d, uint32_t *lfn_index, bool *has_lfn, bool labels);
// Resolves a path. FR_OK: found, lk->dir at the entry (or NS_NONAME in
// lk->sfn[11] when the path names the root or a directory by its dots).
// FR_NO_FILE: the last component is missing, lk->dir is its directory and
// the name is ready for dir_register.
FRESULT follow_path(FATFS *fs, lookup_t *lk, const char *path);
// Adds the name of lk (from a failed follow_path) to lk->dir; on return
// lk->dir is at the new short entry, which the caller fills after its name.
FRESULT dir_register(FATFS *fs, lookup_t *lk);
// Marks the found object's entries deleted.
FRESULT dir_remove(FATFS *fs, const lookup_t *lk);
// First cluster recorded in an entry, checked against the volume.
FRESULT ld_clust(const FATFS *fs, const uint8_t *entry, uint32_t *c);
void st_clust(const FATFS *fs, uint8_t *entry, uint32_t c);
// Fills fno from the object at d (long name in fs->lfnbuf when has_lfn).
void get_fileinfo(FATFS *fs, const uint8_t *entry, bool has_lfn, FILINFO *fno);
// Re-reads the long name of a found object into fs->lfnbuf.
FRESULT reread_name(FATFS *fs, const lookup_t *lk, bool *has_lfn);
// The parent of directory c (0 = root), read from its ".." entry.
FRESULT dir_parent(FATFS *fs, uint32_t c, uint32_t *parent);
// Finds one free entry in the directory at sclust (growing it when needed).
FRESULT dir_alloc_entry(FATFS *fs, fat_dirpos_t *d, uint32_t sclust);
// Start cluster of the directory a lookup found (0 for root), or FR_NO_PATH
// when it is not a directory.
FRESULT lookup_dir_cluster(FATFS *fs, const lookup_t *lk, uint32_t *c);

// ---- open files (fat_file.cpp) --------------------------------------------

// The open-file slot of the entry at (sect, ofs), or -1.
int find_open(const FATFS *fs, uint32_t sect, uint8_t ofs);

}  // namespace fat
