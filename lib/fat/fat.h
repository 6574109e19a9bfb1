// The FAT12/16/32 file-system module: mounting, files, directories, long
// names, labels and formatting over a drive of 512-byte sectors (see
// diskio.h for what the drive provides). Every call takes the volume record
// (FATFS) or an object opened on it; results are FRESULT codes. The module
// keeps one sector of the volume in a window inside FATFS and allocates
// nothing: the caller owns every record.
//
// Text is UTF-8 (names are UTF-16 on the disk, short names code page 437).
// Paths use '/' (or '\'); a path without a leading separator is relative to
// the volume's current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/fat/diskio.h"

// Result codes (their numbers index the firmware's errno table).
enum [[nodiscard]] FRESULT {
    FR_OK = 0,
    FR_DISK_ERR,             // the drive failed a read or write
    FR_INT_ERR,              // the volume's structures are inconsistent
    FR_NOT_READY,            // the drive is not ready
    FR_NO_FILE,              // no such file
    FR_NO_PATH,              // no such directory on the way
    FR_INVALID_NAME,         // the name cannot be used
    FR_DENIED,               // refused: no room, read-only entry, directory not empty
    FR_EXIST,                // the name is taken
    FR_INVALID_OBJECT,       // the file or directory record is not open on a mounted volume
    FR_WRITE_PROTECTED,      // the drive may not be written
    FR_INVALID_DRIVE,        // no such drive
    FR_NOT_ENABLED,          // the volume has no work area
    FR_NO_FILESYSTEM,        // no valid FAT volume
    FR_MKFS_ABORTED,         // the format cannot be made on this drive
    FR_TIMEOUT,              // timed out
    FR_LOCKED,               // the file is open, so this is refused
    FR_NOT_ENOUGH_CORE,      // a buffer given is too small
    FR_TOO_MANY_OPEN_FILES,  // the volume's open-file table is full
    FR_INVALID_PARAMETER,    // an argument is out of range
};

// Open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// Attribute bits.
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08
#define AM_DIR 0x10
#define AM_ARC 0x20

// f_mkfs options: which FAT types may be chosen, and FM_SFD for a volume
// that starts at sector 0 (no partition table) when no partition is named.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

// FATFS::fs_type.
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3

// f_lseek offset that builds the fast-seek cluster table.
#define CREATE_LINKMAP 0xFFFFFFFFu

// Longest long name in UTF-16 units, and the UTF-8 bytes it may take.
#define FAT_LFN_MAX 255
#define FAT_NAME_BUF (FAT_LFN_MAX * 3 + 1)
// Files that may be open at once on one volume (each name counts once).
#define FAT_MAX_OPEN_FILES 16

// One entry of the open-file table: where the file's directory entry is,
// how many records have it open and whether one of them writes.
struct fat_open_slot_t {
    uint32_t sect;   // sector of the directory entry; 0 = slot free
    uint8_t ofs;     // entry number within that sector
    uint8_t writer;  // 1 when a record has the file open for writing
    uint16_t count;  // records that have the file open
};

// The volume. Before the first call the caller sets `drv` (the handle given
// to the disk calls) and `part` (0: the volume at sector 0, or else the
// first partition of the partition table; 1-4: that partition) and clears
// the rest. Fields below `part` belong to the module; the firmware reads
// `win`, `winsect`, `fatbase`, `csize` and `n_fatent`.
struct FATFS {
    void *drv;
    uint8_t part;
    uint8_t fs_type;    // 0 = not mounted, else FS_FAT12/16/32
    uint8_t n_fats;     // FAT copies written (1 or 2)
    uint8_t wflag;      // the window holds changes not yet written
    uint8_t fsi_flag;   // bit 0: FSInfo differs from the disk; bit 7: no FSInfo to write
    uint16_t id;        // mount number: objects opened under another number are stale
    uint16_t n_rootdir; // root entries of FAT12/16
    uint16_t csize;     // sectors per cluster
    uint32_t last_clst; // the last cluster allocated (where the next search starts)
    uint32_t free_clst; // free clusters, 0xFFFFFFFF when unknown
    uint32_t cdir;      // current directory's first cluster, 0 = root
    uint32_t n_fatent;  // clusters + 2
    uint32_t fsize;     // sectors per FAT
    uint32_t volbase;   // first sector of the volume
    uint32_t volsize;   // sectors in the volume
    uint32_t fatbase;   // first sector of the (first used) FAT
    uint32_t dirbase;   // root: first sector (FAT12/16) or first cluster (FAT32)
    uint32_t database;  // first sector of cluster 2
    uint32_t fsi_sect;  // FSInfo sector (FAT32)
    uint32_t bk_boot;   // backup boot sector (FAT32), 0 = none
    uint32_t winsect;   // sector held in `win`, 0xFFFFFFFF = none
    fat_open_slot_t open_files[FAT_MAX_OPEN_FILES];
    uint16_t lfnbuf[FAT_LFN_MAX + 1];  // name being looked up or read, UTF-16
    uint8_t win[FAT_SECTOR_SIZE];      // the one-sector window
};

// An open file. Its position may lie past the end; the gap reads as zeros
// once a write extends the file. `cltbl`, when the caller sets it, is the
// fast-seek table: built by f_lseek(fp, CREATE_LINKMAP) with cltbl[0] = its
// size in words, then used to find clusters without reading the FAT.
struct FIL {
    FATFS *fs;
    uint16_t id;
    uint8_t flag;    // FA_READ/FA_WRITE, plus the module's own bits
    uint8_t err;     // a hard error seen earlier (the file refuses further work)
    uint8_t slot;    // index in fs->open_files
    uint32_t sclust; // first cluster, 0 = none yet
    uint32_t fsize;  // size in bytes
    uint32_t fptr;   // position
    uint32_t clust;  // cluster holding byte min(fptr, fsize) - 1 (0 at the start)
    uint32_t *cltbl;
};

// A position in a directory.
struct fat_dirpos_t {
    uint32_t sclust;  // first cluster, 0 = the fixed root of FAT12/16
    uint32_t clust;   // cluster holding the entry
    uint32_t sect;    // sector holding the entry, 0 = past the end
    uint32_t index;   // entry number
};

// An open directory.
struct FF_DIR {
    FATFS *fs;
    uint16_t id;
    fat_dirpos_t pos;
};

// What f_readdir and f_stat report; f_utime reads fdate and ftime.
struct FILINFO {
    uint32_t fsize;
    uint16_t fdate;   // FAT date: (year - 1980) << 9 | month << 5 | day
    uint16_t ftime;   // FAT time: hour << 11 | minute << 5 | second / 2
    uint8_t fattrib;  // AM_* bits
    char altname[37]; // the short name (12 characters of code page 437 as UTF-8)
    char fname[FAT_NAME_BUF];  // the long name (or the short one); "" at the end of a directory
};

// Mounting. f_mount reads the volume afresh; every other call mounts it
// when needed. f_umount forgets it (open objects become stale).
FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);

// Files.
FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br);
// A write that finds the volume full writes what fits and returns FR_OK
// with *bw < btw.
FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw);
// Moves the position; never allocates. CREATE_LINKMAP builds the fast-seek
// table (FR_NOT_ENOUGH_CORE with cltbl[0] = the words needed when small).
FRESULT f_lseek(FIL *fp, uint32_t ofs);
// Cuts the file at the position.
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
inline uint32_t f_tell(const FIL *fp) { return fp->fptr; }
inline uint32_t f_size(const FIL *fp) { return fp->fsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr >= fp->fsize; }

// Directories. f_readdir skips "." and ".."; fno = nullptr rewinds.
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path);
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
FRESULT f_closedir(FF_DIR *dp);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len);

// Entries. f_unlink removes a file or an empty directory. f_rename moves
// an entry, replacing an existing file when the source is a file too; it
// never replaces or removes a directory (FR_EXIST).
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const char *path);
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);

// The volume.
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// label: at least 12 bytes, UTF-8 (a code page 437 label may take 3 bytes a
// character: 34 bytes are always enough); either pointer may be null.
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn);
FRESULT f_setlabel(FATFS *fs, const char *label);
// Formats the drive fs->drv (in partition fs->part when that is non-zero).
// au: cluster size in bytes, 0 = chosen by size. work: at least 512 bytes.
FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len);

// After the drive's sector `sector` was written from outside the module
// (the USB host), bring the module's cached view up to date.
void fat_sector_written(FATFS *fs, uint32_t sector, const uint8_t *data);

// FAT time stamps: date in the high 16 bits, time in the low 16. Packing
// clamps to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58; unpacking reads an
// impossible date (month 0 or 13-15, day 0) as 1980-01-01 and an
// impossible time as 00:00:00.
struct fat_datetime_t {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};
uint32_t fat_time_pack(int year, int month, int day, int hour, int minute, int second);
fat_datetime_t fat_time_unpack(uint32_t stamp);
