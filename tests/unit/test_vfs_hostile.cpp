// The whole file-system stack (VFS, FAT binding, files, os, storage) over
// mutated images, as a host or a failing flash may leave them: the fuzz
// target's exercise over random damage to a populated volume's system
// area and directories. Every run must end without a fault, a sanitizer
// report or an access outside the image.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuzz/vfs_exercise.h"
#include "tests/unit/support/vm.h"

namespace {

bool went_outside;
void outside() { went_outside = true; }

// A volume made through the stack itself: directories, long names, a
// fragmented file and a deep tree.
std::vector<uint8_t> populated_image(uint32_t sectors, uint8_t opt) {
    vfs_exercise::Drive d;
    d.data.assign(size_t(sectors) * 512, 0);
    vfs_exercise::attach(&d, outside);
    fs_user_mount_t *vfs = &d.vfs;
    uint8_t work[512];
    EXPECT_EQ(f_mkfs(&vfs->fatfs, opt, 0, work, sizeof work), FR_OK);
    EXPECT_EQ(f_mkdir(&vfs->fatfs, "/a directory with a long name"), FR_OK);
    EXPECT_EQ(f_mkdir(&vfs->fatfs, "/a directory with a long name/sub"), FR_OK);
    EXPECT_EQ(f_mkdir(&vfs->fatfs, "/a directory with a long name/sub/deeper"), FR_OK);
    const char *files[] = {"/one.txt", "/a directory with a long name/two.bin", "/a directory with a long name/sub/x.py",
                           "/Größe.txt"};
    for (int round = 0; round < 3; round++) {
        for (const char *path : files) {
            FIL f;
            EXPECT_EQ(f_open(&vfs->fatfs, &f, path, FA_WRITE | FA_OPEN_APPEND), FR_OK);
            std::vector<uint8_t> data(700 + 300 * size_t(round), uint8_t('a' + round));
            unsigned bw;
            EXPECT_EQ(f_write(&f, data.data(), unsigned(data.size()), &bw), FR_OK);
            EXPECT_EQ(f_close(&f), FR_OK);
        }
    }
    return d.data;
}

class VfsHostile : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(512 * 1024, 16 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

TEST_F(VfsHostile, MutatedImagesEndWithoutFaults) {
    struct Kind {
        uint32_t sectors;
        uint8_t opt;
    } kinds[] = {{256, FM_FAT | FM_SFD}, {300, FM_FAT}, {70000, FM_FAT32 | FM_SFD}};
    std::mt19937 rng(14);
    static vfs_exercise::Drive drive;
    for (const Kind &k : kinds) {
        std::vector<uint8_t> good = populated_image(k.sectors, k.opt);
        went_outside = false;
        EXPECT_TRUE(vfs_exercise::run(&drive, good.data(), good.size(), outside));
        EXPECT_FALSE(went_outside);
        // Damage where the structures are: the first sectors (boot record,
        // FATs, root directory) and the first data clusters.
        size_t span = std::min(good.size(), size_t(160) * 512);
        if (k.opt & FM_FAT32) {
            span = good.size() / 8;
        }
        for (int i = 0; i < 120; i++) {
            std::vector<uint8_t> bad = good;
            int hits = 1 + int(rng() % 24);
            for (int h = 0; h < hits; h++) {
                size_t at = rng() % span;
                bad[at] = rng() % 3 == 0 ? uint8_t(0xFF) : uint8_t(rng());
            }
            went_outside = false;
            (void)vfs_exercise::run(&drive, bad.data(), bad.size(), outside);
            EXPECT_FALSE(went_outside) << "kind " << k.sectors << " mutation " << i;
        }
    }
}

// The seeds of the fuzz target mount and run cleanly too.
TEST_F(VfsHostile, EmptyAndTruncatedImages) {
    static vfs_exercise::Drive drive;
    std::vector<uint8_t> good = populated_image(256, FM_FAT | FM_SFD);
    for (size_t cut : {size_t(1), size_t(511), size_t(512), size_t(4096), good.size() / 2}) {
        went_outside = false;
        (void)vfs_exercise::run(&drive, good.data(), cut, outside);
        EXPECT_FALSE(went_outside) << cut;
    }
}

}  // namespace
