// Drives the FAT module over a volume that may be hostile: walks the tree
// (bounded in depth and entries), reads and seeks every file, then (when
// asked) writes, renames and removes. Shared by the fuzz target and the
// unit tests of malformed images; it checks nothing itself, it only has to
// end without a fault.
#pragma once

#include <cstdio>
#include <cstring>

#include "lib/fat/fat.h"

namespace fat_exercise {

inline void read_all(FATFS *fs, const char *path) {
    FIL f;
    if (f_open(fs, &f, path, FA_READ) != FR_OK) {
        return;
    }
    static uint8_t buf[1500];
    unsigned br = 0;
    for (int i = 0; i < 64 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br; i++) {
    }
    uint32_t tbl[16] = {16};
    f.cltbl = tbl;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        (void)f_lseek(&f, f_size(&f) / 2);
        (void)f_read(&f, buf, sizeof buf, &br);
    }
    f.cltbl = nullptr;
    (void)f_lseek(&f, f_size(&f) + 1000);
    (void)f_read(&f, buf, 10, &br);
    (void)f_close(&f);
}

inline void walk(FATFS *fs, char *path, size_t len, int depth, int *budget) {
    FF_DIR d;
    if (depth > 6 || f_opendir(fs, &d, path[0] ? path : "/") != FR_OK) {
        return;
    }
    static FILINFO fi;
    while (--*budget > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        size_t n = strlen(fi.fname);
        if (len + n + 2 > 1024) {
            continue;
        }
        path[len] = '/';
        memcpy(path + len + 1, fi.fname, n + 1);
        FILINFO st;
        (void)f_stat(fs, path, &st);
        if (fi.fattrib & AM_DIR) {
            FF_DIR copy = d;  // the walk below moves the window, not this position
            walk(fs, path, len + 1 + n, depth + 1, budget);
            d = copy;
        } else {
            read_all(fs, path);
        }
        path[len] = 0;
    }
    (void)f_closedir(&d);
}

inline void run(FATFS *fs, bool write) {
    if (f_mount(fs) != FR_OK) {
        return;
    }
    static char path[1024];
    path[0] = 0;
    int budget = 300;
    walk(fs, path, 0, 0, &budget);
    char label[34];
    uint32_t vsn, nfree;
    (void)f_getlabel(fs, label, &vsn);
    (void)f_getfree(fs, &nfree);
    if (!write) {
        return;
    }
    static uint8_t data[3000];
    for (unsigned i = 0; i < sizeof data; i++) {
        data[i] = uint8_t(i * 7);
    }
    FIL f;
    unsigned bw;
    if (f_open(fs, &f, "/fuzz written file.txt", FA_WRITE | FA_READ | FA_OPEN_ALWAYS) == FR_OK) {
        (void)f_write(&f, data, sizeof data, &bw);
        (void)f_lseek(&f, 9000);
        (void)f_write(&f, data, 100, &bw);
        (void)f_lseek(&f, 1234);
        (void)f_truncate(&f);
        (void)f_close(&f);
    }
    (void)f_mkdir(fs, "/fuzz dir");
    (void)f_rename(fs, "/fuzz written file.txt", "/fuzz dir/moved.txt");
    (void)f_chdir(fs, "/fuzz dir");
    char cwd[97];
    (void)f_getcwd(fs, cwd, sizeof cwd);
    (void)f_chdir(fs, "/");
    (void)f_setlabel(fs, "FUZZ");
    // Writes into whatever the volume already holds.
    budget = 40;
    FF_DIR d;
    static FILINFO fi;
    if (f_opendir(fs, &d, "/") == FR_OK) {
        while (--budget > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
            static char p[FAT_NAME_BUF + 2];
            snprintf(p, sizeof p, "/%s", fi.fname);
            if (!(fi.fattrib & AM_DIR) && f_open(fs, &f, p, FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
                (void)f_write(&f, data, 700, &bw);
                (void)f_close(&f);
            }
            if (budget % 3 == 0) {
                (void)f_unlink(fs, p);
            } else if (budget % 3 == 1) {
                (void)f_rename(fs, p, "/fuzz dir/other");
            }
        }
        (void)f_closedir(&d);
    }
    (void)f_unlink(fs, "/fuzz dir/moved.txt");
    (void)f_getfree(fs, &nfree);
}

}  // namespace fat_exercise
