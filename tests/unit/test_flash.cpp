// The drive's block device over the simulated flash: the boot record, disk
// numbering and its bounds, writes of the boot record, page rewrites that
// change exactly their blocks, the copy that finishes an interrupted
// rewrite, the ioctl answers, the dirty flag; FERNDRIVE made on a blank
// drive (checked with fsck.fat and mtools), left alone where it may not be
// made, and the supervisor's own file calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/inflate/checksum.h"
#include "platform/flc.h"
#include "platform/sim/sim_flash.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "tests/unit/fat_tools.h"

namespace {

constexpr uint32_t kDrive = FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_START_ADDR;
constexpr uint32_t kPage = MXC_FLASH_PAGE_SIZE;

std::vector<uint8_t> flash_bytes(uint32_t addr, uint32_t len) {
    std::vector<uint8_t> out(len);
    EXPECT_EQ(MXC_FLC_Read(addr, out.data(), len), 0);
    return out;
}

std::vector<uint8_t> drive_bytes() { return flash_bytes(kDrive, FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_SIZE); }

std::vector<uint8_t> block_of(uint8_t fill) { return std::vector<uint8_t>(512, fill); }

uint32_t erases() { return sim_flash_stats().erases; }

class FlashTest : public ::testing::Test {
   protected:
    fs_user_mount_t vfs;
    ox_obj_t self;
    void SetUp() override {
        sim_flash_reset_memory();
        memset(&vfs, 0, sizeof vfs);
        supervisor_flash_init_vfs(&vfs);
        self = vfs.blockdev.readblocks[1];
    }
    int read(uint32_t block, uint32_t n, uint8_t *buf) { return flash_read_blocks(self, buf, block, n); }
    int write(uint32_t block, uint32_t n, const uint8_t *buf) {
        return flash_write_blocks(self, const_cast<uint8_t *>(buf), block, n);
    }
};

TEST_F(FlashTest, BlockZeroIsTheBootRecordAndTheRestIsTheFlash) {
    uint8_t buf[2 * 512];
    ASSERT_EQ(read(0, 1, buf), 0);
    std::vector<uint8_t> want(512, 0);
    want[446 + 1] = want[446 + 2] = want[446 + 3] = 0xFF;
    want[450] = 0x06;
    want[451] = want[452] = want[453] = 0xFF;
    want[454] = 1;
    want[458] = 0x00;
    want[459] = 0x01;  // 256 blocks
    want[510] = 0x55;
    want[511] = 0xAA;
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), want);
    // Blocks 0 and 1 together: the record, then flash block 0.
    std::vector<uint8_t> data = block_of(0x5A);
    ASSERT_EQ(write(1, 1, data.data()), 0);
    ASSERT_EQ(read(0, 2, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), want);
    EXPECT_EQ(std::vector<uint8_t>(buf + 512, buf + 1024), data);
    EXPECT_EQ(flash_bytes(kDrive, 512), data);
}

TEST_F(FlashTest, RangesMustLieOnTheDiskAsAWhole) {
    std::vector<uint8_t> buf(3 * 512, 0x11);
    EXPECT_EQ(read(256, 1, buf.data()), 0);
    EXPECT_EQ(read(255, 2, buf.data()), 0);
    // A boot sector a host wrote may claim more blocks than there are.
    EXPECT_NE(read(256, 2, buf.data()), 0);
    EXPECT_NE(read(257, 1, buf.data()), 0);
    EXPECT_NE(read(1, 0xFFFFFFFFu, buf.data()), 0);
    uint8_t raw[512];
    EXPECT_EQ(supervisor_flash_read_blocks(raw, 255, 1), 0u);
    EXPECT_NE(supervisor_flash_read_blocks(raw, 255, 2), 0u);
    // A write that would run past the end writes nothing at all.
    uint32_t before = erases();
    std::vector<uint8_t> old_tail = flash_bytes(kDrive + 255 * 512, 512);
    EXPECT_NE(write(256, 2, buf.data()), 0);
    EXPECT_NE(write(257, 1, buf.data()), 0);
    EXPECT_EQ(erases(), before);
    EXPECT_EQ(flash_bytes(kDrive + 255 * 512, 512), old_tail);
}

TEST_F(FlashTest, TheBootRecordStaysAsItIsMade) {
    uint8_t record[512];
    flash_make_boot_record(record);
    uint32_t before = erases();
    // Writing it back unchanged is done (nothing to do); a change is refused.
    EXPECT_EQ(write(0, 1, record), 0);
    EXPECT_EQ(erases(), before);
    std::vector<uint8_t> other(record, record + 512);
    other[440] = 0x12;  // a disk signature
    EXPECT_NE(write(0, 1, other.data()), 0);
    // With the record in front, the blocks after it are written; with
    // another block 0, nothing is.
    std::vector<uint8_t> two(record, record + 512);
    std::vector<uint8_t> data = block_of(0x77);
    two.insert(two.end(), data.begin(), data.end());
    EXPECT_EQ(write(0, 2, two.data()), 0);
    EXPECT_EQ(flash_bytes(kDrive, 512), data);
    std::copy(other.begin(), other.end(), two.begin());
    std::fill(two.begin() + 512, two.end(), 0x33);
    EXPECT_NE(write(0, 2, two.data()), 0);
    EXPECT_EQ(flash_bytes(kDrive, 512), data);
}

TEST_F(FlashTest, AWriteAcrossAPageBoundaryChangesExactlyItsBlocks) {
    // Fill both pages, then write disk blocks 32-34 (flash blocks 31-33:
    // the last of page 0, the first two of page 1).
    std::vector<uint8_t> fill(64 * 512);
    for (size_t i = 0; i < fill.size(); i++) {
        fill[i] = uint8_t(i / 512 + 1);
    }
    ASSERT_EQ(write(1, 64, fill.data()), 0);
    uint32_t before = erases();
    std::vector<uint8_t> data(3 * 512, 0xC3);
    ASSERT_EQ(write(32, 3, data.data()), 0);
    // Each of the two pages rewritten once (its copy and record add two
    // erases each).
    EXPECT_EQ(erases() - before, 2u * 3u);
    std::vector<uint8_t> want = fill;
    std::fill(want.begin() + 31 * 512, want.begin() + 34 * 512, 0xC3);
    EXPECT_EQ(flash_bytes(kDrive, 64 * 512), want);
    EXPECT_EQ(sim_flash_stats().unerased_programs, 0u);
    // A rewrite that changes nothing touches no page.
    before = erases();
    ASSERT_EQ(write(32, 3, data.data()), 0);
    EXPECT_EQ(erases(), before);
}

TEST_F(FlashTest, IoctlAnswers) {
    uint32_t v = 99;
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &v));
    EXPECT_EQ(v, 257u);
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &v));
    EXPECT_EQ(v, 512u);
    EXPECT_FALSE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_ERASE, 0, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_INIT, 0, &v));
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_SYNC, 0, &v));
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_DEINIT, 0, &v));
}

TEST_F(FlashTest, WritesMarkTheDriveDirtyUntilTheFlush) {
    supervisor_flash_flush();
    EXPECT_FALSE(supervisor_flash_is_dirty());
    std::vector<uint8_t> data = block_of(1);
    ASSERT_EQ(write(5, 1, data.data()), 0);
    EXPECT_TRUE(supervisor_flash_is_dirty());
    ASSERT_EQ(write(6, 1, data.data()), 0);
    supervisor_flash_flush();
    EXPECT_FALSE(supervisor_flash_is_dirty());
    supervisor_flash_flush();
    EXPECT_FALSE(supervisor_flash_is_dirty());
}

// The copy finishes a rewrite that a reset cut short between the erase
// and the program of a drive page, and nothing else: not a page that was
// changed in another way since, not from a copy or record that a cut left
// half programmed.
TEST_F(FlashTest, TheCopyFinishesAnInterruptedRewrite) {
    const uint32_t copy = kDrive - 2 * kPage, record_addr = kDrive - kPage, page = kDrive + kPage;
    std::vector<uint8_t> fresh(kPage);
    for (size_t i = 0; i < fresh.size(); i++) {
        fresh[i] = uint8_t(i * 13 + 5);
    }
    const uint32_t crc = inflate_crc32(0, fresh.data(), fresh.size());
    // Lays out a rewrite of page 1 cut at some point: the copy holds
    // copy_bytes, the record checks out when good, the page holds target.
    auto cut_state = [&](const std::vector<uint8_t> &copy_bytes, bool good_record, const std::vector<uint8_t> &target) {
        ASSERT_EQ(MXC_FLC_PageErase(copy), 0);
        ASSERT_EQ(MXC_FLC_Write(copy, kPage, copy_bytes.data()), 0);
        ASSERT_EQ(MXC_FLC_PageErase(record_addr), 0);
        uint32_t record[4] = {0x46524e43u, page, crc, good_record ? ~(0x46524e43u ^ page ^ crc) : 0u};
        ASSERT_EQ(MXC_FLC_Write(record_addr, sizeof record, record), 0);
        ASSERT_EQ(MXC_FLC_PageErase(page), 0);
        ASSERT_EQ(MXC_FLC_Write(page, kPage, target.data()), 0);
    };
    std::vector<uint8_t> blank(kPage, 0xFF), half = blank;
    std::copy(fresh.begin(), fresh.begin() + kPage / 2, half.begin());
    // Cut after the page's erase, or halfway through its program: finished.
    for (const std::vector<uint8_t> &target : {blank, half}) {
        cut_state(fresh, true, target);
        supervisor_flash_init();
        EXPECT_EQ(flash_bytes(page, kPage), fresh);
        EXPECT_EQ(flash_bytes(record_addr, 16), std::vector<uint8_t>(16, 0xFF));  // the record is done with
        uint32_t before = erases();
        supervisor_flash_init();
        EXPECT_EQ(erases(), before);
    }
    // The page written in another way since the cut: left as it is.
    std::vector<uint8_t> other(kPage, 0x11);
    cut_state(fresh, true, other);
    supervisor_flash_init();
    EXPECT_EQ(flash_bytes(page, kPage), other);
    // A copy that does not check out (cut while it was programmed), or a
    // record cut while it was programmed: ignored.
    std::vector<uint8_t> torn = fresh;
    torn[100] = 0;
    cut_state(torn, true, blank);
    supervisor_flash_init();
    EXPECT_EQ(flash_bytes(page, kPage), blank);
    cut_state(fresh, false, blank);
    supervisor_flash_init();
    EXPECT_EQ(flash_bytes(page, kPage), blank);
}

TEST_F(FlashTest, AFailedEraseOrProgramResetsIntoFlashWriteFail) {
    std::vector<uint8_t> data = block_of(9);
    for (bool erase : {true, false}) {
        EXPECT_EXIT(
            {
                if (erase) {
                    sim_flash_arm_erase_fault(1, -1);
                } else {
                    sim_flash_arm_program_fault(1, -1);
                }
                (void)write(3, 1, data.data());
            },
            ::testing::ExitedWithCode(64 + SAFE_MODE_FLASH_WRITE_FAIL), "reset into safe mode, reason 2");
    }
}

// ---- FERNDRIVE ----------------------------------------------------------------------------

std::string mtools(const std::string &image, const std::string &args) {
    fattest::TempFile t;
    fattest::save(std::vector<uint8_t>(image.begin(), image.end()), t.path);
    return fattest::run(args + " -i '" + t.path + "' ::").out;
}

class FerndriveTest : public ::testing::Test {
   protected:
    void SetUp() override { sim_flash_reset_memory(); }
};

TEST_F(FerndriveTest, ABlankDriveBecomesFerndriveWithItsDefaultEntries) {
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    fs_user_mount_t *vfs = filesystem_ferndrive();
    ASSERT_NE(vfs, nullptr);
    char label[34];
    ASSERT_EQ(f_getlabel(&vfs->fatfs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "FERNDRIVE");
    std::string code;
    ASSERT_EQ(fattest::read_file(&vfs->fatfs, "/code.py", &code), FR_OK);
    EXPECT_EQ(code, "print(\"Hello World!\")\n");
    for (const char *empty : {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000", "/settings.toml"}) {
        FILINFO fno;
        ASSERT_EQ(f_stat(&vfs->fatfs, empty, &fno), FR_OK) << empty;
        EXPECT_EQ(fno.fsize, 0u) << empty;
        EXPECT_FALSE(fno.fattrib & AM_DIR) << empty;
    }
    FILINFO lib;
    ASSERT_EQ(f_stat(&vfs->fatfs, "/lib", &lib), FR_OK);
    EXPECT_TRUE(lib.fattrib & AM_DIR);
    // The host's tools see the same: a clean FAT12 volume of 512-byte
    // clusters in the drive's region.
    std::vector<uint8_t> image = drive_bytes();
    fattest::RunResult fsck = fattest::fsck(image);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    std::string img(image.begin(), image.end());
    std::string dir = mtools(img, "mdir -a -b");
    for (const char *name : {"::/.fseventsd", "::/.metadata_never_index", "::/.Trashes", "::/.Trash-1000",
                             "::/settings.toml", "::/code.py", "::/lib"}) {
        EXPECT_NE(dir.find(name), std::string::npos) << name << " in\n" << dir;
    }
    EXPECT_NE(mtools(img, "mlabel -s").find("FERNDRIVE"), std::string::npos);
    EXPECT_EQ(vfs->fatfs.fs_type, FS_FAT12);
    EXPECT_EQ(vfs->fatfs.csize, 1u);
    // Mounted again, it is found and left as it is.
    uint32_t before = erases();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(erases(), before);
    EXPECT_EQ(drive_bytes(), image);
}

TEST_F(FerndriveTest, ADriveIsMadeOnlyWhereThatIsAllowed) {
    // Blank, not allowed (safe mode): the flash is left untouched.
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_ferndrive(), nullptr);
    EXPECT_EQ(erases(), 0u);
    EXPECT_EQ(drive_bytes(), std::vector<uint8_t>(FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_SIZE, 0xFF));
    // A drive with files is made afresh only when that is forced.
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_ferndrive();
    ASSERT_EQ(fattest::write_file(&vfs->fatfs, "/keep.txt", "mine"), FR_OK);
    ASSERT_TRUE(filesystem_init(false, false));
    std::string got;
    EXPECT_EQ(fattest::read_file(&filesystem_ferndrive()->fatfs, "/keep.txt", &got), FR_OK);
    ASSERT_TRUE(filesystem_init(false, true));
    EXPECT_EQ(fattest::read_file(&filesystem_ferndrive()->fatfs, "/keep.txt", &got), FR_NO_FILE);
    EXPECT_EQ(fattest::read_file(&filesystem_ferndrive()->fatfs, "/code.py", &got), FR_OK);
}

TEST_F(FerndriveTest, SupervisorFileCalls) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_ferndrive();
    supervisor_vfs_file_t f;
    EXPECT_EQ(supervisor_vfs_open_file(nullptr, "/x", SUPERVISOR_FS_OPEN_READ, 0, &f), FR_INVALID_DRIVE);
    // Written with a modification time of the caller's.
    const uint64_t mtime_ns = 1700000000ull * 1000000000ull + 123;
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt",
                                       SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE | SUPERVISOR_FS_OPEN_TRUNCATE,
                                       mtime_ns, &f),
              FR_OK);
    uint32_t n = 0;
    ASSERT_EQ(supervisor_vfs_write_file(&f, "boot text", 9, &n), FR_OK);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(supervisor_vfs_file_size(&f), 9u);
    ASSERT_EQ(supervisor_vfs_close_file(&f), FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&f), 0u);
    EXPECT_EQ(supervisor_vfs_write_file(&f, "x", 1, &n), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_read_file(&f, nullptr, 0, &n), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_seek_file(&f, 0), FR_INT_ERR);
    FILINFO fno;
    ASSERT_EQ(f_stat(&vfs->fatfs, "/boot_out.txt", &fno), FR_OK);
    EXPECT_EQ(fat_vfs_seconds_from_fattime(fno.fdate, fno.ftime), 1700000000u);
    // Read back; CREATE alone keeps the contents, TRUNCATE empties them.
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", SUPERVISOR_FS_OPEN_READ, 0, &f), FR_OK);
    char buf[16] = {};
    ASSERT_EQ(supervisor_vfs_seek_file(&f, 5), FR_OK);
    ASSERT_EQ(supervisor_vfs_read_file(&f, buf, sizeof buf, &n), FR_OK);
    EXPECT_EQ(std::string(buf, n), "text");
    ASSERT_EQ(supervisor_vfs_close_file(&f), FR_OK);
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE, 0, &f),
              FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&f), 9u);
    ASSERT_EQ(supervisor_vfs_close_file(&f), FR_OK);
    EXPECT_EQ(supervisor_vfs_open_file(vfs, "/missing/x", SUPERVISOR_FS_OPEN_READ, 0, &f), SUPERVISOR_FS_NO_PATH);
    // The time stamp override is gone after the close.
    EXPECT_EQ(fat_vfs_time_override(), 0u);
}

TEST_F(FerndriveTest, WriteAccessFlagsAtBoot) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_ferndrive();
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    // FAT itself refuses the writes then.
    EXPECT_EQ(fattest::write_file(&vfs->fatfs, "/x.txt", "x"), FR_WRITE_PROTECTED);
    // The supervisor writes all the same while it says so.
    filesystem_set_ignore_write_protection(vfs, true);
    EXPECT_EQ(fattest::write_file(&vfs->fatfs, "/x.txt", "x"), FR_OK);
    filesystem_set_ignore_write_protection(vfs, false);
    const char *inside = nullptr;
    EXPECT_EQ(filesystem_for_path("/x.txt", &inside), nullptr);  // no VM: no mount table yet
}

}  // namespace
