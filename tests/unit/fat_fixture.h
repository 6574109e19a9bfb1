// Test support for lib/fat: an in-memory drive behind the disk calls (with
// write protection, a write counter and a power cut after N sector writes),
// a settable clock, and helpers that hand images to the host's FAT tools
// (mkfs.fat, fsck.fat, mtools). Include from exactly one file per test
// executable: it defines the disk calls the module links against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lib/fat/fat.h"

struct RamDisk {
    std::vector<uint8_t> data;
    bool protect = false;
    bool sync_ok = true;
    long writes = 0;      // sector writes so far
    long cut_after = -1;  // sector writes allowed before the power goes; -1 never
    bool cut = false;     // the power went

    explicit RamDisk(size_t sectors = 0) : data(sectors * FAT_SECTOR_SIZE, 0) {}
    uint32_t sectors() const { return uint32_t(data.size() / FAT_SECTOR_SIZE); }
};

static uint32_t g_fattime = (uint32_t(2024 - 1980) << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (30u << 5);

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count) {
    RamDisk *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    if (uint64_t(sector) + count > d->sectors()) {
        ADD_FAILURE() << "read past the drive: sector " << sector << " count " << count;
        return RES_ERROR;
    }
    memcpy(buff, d->data.data() + size_t(sector) * FAT_SECTOR_SIZE, size_t(count) * FAT_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count) {
    RamDisk *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    if (d->protect) {
        return RES_WRPRT;
    }
    if (uint64_t(sector) + count > d->sectors()) {
        ADD_FAILURE() << "write past the drive: sector " << sector << " count " << count;
        return RES_ERROR;
    }
    for (unsigned i = 0; i < count; i++) {
        if (d->cut || (d->cut_after >= 0 && d->writes >= d->cut_after)) {
            d->cut = true;
            return RES_ERROR;
        }
        memcpy(d->data.data() + size_t(sector + i) * FAT_SECTOR_SIZE, buff + size_t(i) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
        d->writes++;
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    RamDisk *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC:
            return d->sync_ok && !d->cut ? RES_OK : RES_ERROR;
        case GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buff) = d->sectors();
            return RES_OK;
        case GET_SECTOR_SIZE:
            *static_cast<uint16_t *>(buff) = FAT_SECTOR_SIZE;
            return RES_OK;
        case GET_BLOCK_SIZE:
            *static_cast<uint32_t *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = d->protect ? STA_PROTECT : 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t get_fattime(void) { return g_fattime; }
uint32_t make_volid(void) { return 0x1234ABCD; }

namespace fattest {

// Runs a shell command; its output (stdout and stderr) and exit status.
struct RunResult {
    int status;
    std::string out;
};
inline RunResult run(const std::string &cmd) {
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 PATH=/usr/sbin:/sbin:$PATH " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    RunResult r{-1, ""};
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        r.out.append(buf, n);
    }
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A temporary file that goes away with the object.
struct TempFile {
    std::string path;
    TempFile() {
        char tmpl[] = "/tmp/fattestXXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
        }
        path = tmpl;
    }
    ~TempFile() { unlink(path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
};

inline void save(const std::vector<uint8_t> &data, const std::string &path) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}
inline std::vector<uint8_t> load(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> data(f ? size_t(f.tellg()) : 0);
    f.seekg(0);
    f.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size()));
    return data;
}

// The fsck.fat verdict on the volume in `image` (bare volume).
inline RunResult fsck(const std::vector<uint8_t> &image) {
    TempFile t;
    save(image, t.path);
    return run("fsck.fat -n -V '" + t.path + "'");
}

// A volume made by mkfs.fat of `kib` KiB with the given options.
inline std::vector<uint8_t> mkfs_image(unsigned kib, const std::string &opts) {
    TempFile t;
    unlink(t.path.c_str());
    RunResult r = run("mkfs.fat " + opts + " -C '" + t.path + "' " + std::to_string(kib));
    EXPECT_EQ(r.status, 0) << r.out;
    return load(t.path);
}

// A mounted in-memory volume.
struct Vol {
    RamDisk disk;
    FATFS fs;
    explicit Vol(std::vector<uint8_t> image, uint8_t part = 0) {
        disk.data = std::move(image);
        memset(&fs, 0, sizeof fs);
        fs.drv = &disk;
        fs.part = part;
    }
    FRESULT mount() { return f_mount(&fs); }
};

// Reads a whole file through the module.
inline FRESULT read_file(FATFS *fs, const char *path, std::string *out) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_READ);
    if (res != FR_OK) {
        return res;
    }
    out->clear();
    char buf[700];
    for (;;) {
        unsigned br;
        res = f_read(&f, buf, sizeof buf, &br);
        if (res != FR_OK) {
            (void)f_close(&f);
            return res;
        }
        if (br == 0) {
            break;
        }
        out->append(buf, br);
    }
    return f_close(&f);
}

inline FRESULT write_file(FATFS *fs, const char *path, const std::string &data, uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, mode);
    if (res != FR_OK) {
        return res;
    }
    unsigned bw;
    res = f_write(&f, data.data(), unsigned(data.size()), &bw);
    FRESULT cres = f_close(&f);
    if (res == FR_OK && bw != data.size()) {
        return FR_DENIED;
    }
    return res != FR_OK ? res : cres;
}

// Names in a directory, in directory order.
inline std::vector<std::string> list_dir(FATFS *fs, const char *path) {
    std::vector<std::string> names;
    FF_DIR d;
    if (f_opendir(fs, &d, path) != FR_OK) {
        ADD_FAILURE() << "opendir " << path;
        return names;
    }
    static FILINFO fi;
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        names.push_back(fi.fname);
    }
    EXPECT_EQ(f_closedir(&d), FR_OK);
    return names;
}

// Deterministic bytes for file contents.
inline std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

}  // namespace fattest
