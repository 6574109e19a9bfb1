// Fuzz target: the input is a FAT image (a bare volume, or a partition
// table with the volume behind it). The module
// mounts it, walks and reads it, then writes to it; it must never fault,
// loop or reach outside the image.
//
// Standalone: clang++ -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/fuzz_fat_mount.cpp lib/fat/*.cpp
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/fuzz/fat_exercise.h"

namespace {

struct Image {
    std::vector<uint8_t> data;
};

uint32_t sectors(const Image *im) { return uint32_t(im->data.size() / FAT_SECTOR_SIZE); }

}  // namespace

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count) {
    Image *im = static_cast<Image *>(drv);
    if (uint64_t(sector) + count > sectors(im)) {
        abort();  // the module must bound every access to the volume it mounted
    }
    memcpy(buff, im->data.data() + size_t(sector) * FAT_SECTOR_SIZE, size_t(count) * FAT_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count) {
    Image *im = static_cast<Image *>(drv);
    if (uint64_t(sector) + count > sectors(im)) {
        abort();
    }
    memcpy(im->data.data() + size_t(sector) * FAT_SECTOR_SIZE, buff, size_t(count) * FAT_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    Image *im = static_cast<Image *>(drv);
    switch (cmd) {
        case CTRL_SYNC:
            return RES_OK;
        case GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buff) = sectors(im);
            return RES_OK;
        case GET_SECTOR_SIZE:
            *static_cast<uint16_t *>(buff) = FAT_SECTOR_SIZE;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t get_fattime(void) { return (44u << 25) | (1u << 21) | (1u << 16); }
uint32_t make_volid(void) { return 0xF022F022u; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < FAT_SECTOR_SIZE || size > (4u << 20)) {
        return 0;
    }
    static Image im;
    // Whole sectors; a short last sector is padded with zeros.
    im.data.assign(data, data + size);
    im.data.resize((size + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE * FAT_SECTOR_SIZE, 0);
    static FATFS fs;
    memset(&fs, 0, sizeof fs);
    fs.drv = &im;
    fs.part = 0;  // a volume at sector 0, else the first FAT partition
    fat_exercise::run(&fs, true);
    return 0;
}
