// Test support for the FAT layer that needs no drive of its own: the
// host's FAT tools (mkfs.fat, fsck.fat, mtools) on images in temporary
// files, and whole-file helpers over the f_* calls. Usable with any drive
// calls: the fixture's in-memory drive (fat_fixture.h) or the firmware's
// own block devices.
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
