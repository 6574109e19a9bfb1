// Test support for lib/fat: an in-memory drive behind the disk calls (with
// write protection, a write counter and a power cut after N sector writes)
// and a settable clock, with the helpers of fat_tools.h. Include from
// exactly one file per test executable: it defines the disk calls the
// module links against.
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
#include "tests/unit/fat_tools.h"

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

}  // namespace fattest
