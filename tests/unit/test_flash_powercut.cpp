// The board's drive across power cuts at the flash itself: the scripted
// workload of fat_powercut_workload.h runs on FERNDRIVE through the whole
// block-device path (FAT, the drive's block device, the page rewrites with
// their copy) and is cut at every single erase and program of the flash,
// by the flash model's fault injection: the failing operation changes
// nothing and the board resets into safe mode FLASH_WRITE_FAIL. After each
// cut the board starts again (the copy finishes a page rewrite the cut left
// half done), FERNDRIVE must mount and the checks of a sector-level cut
// hold: no file synced before the cut is damaged.
//
// Each run goes in a child process, as the reset ends it; the flash lives in
// files mapped shared, so that it outlives the child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/flc.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_flash.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/filesystem.h"
#include "tests/unit/fat_powercut_workload.h"

using namespace fattest;

namespace {

constexpr uint32_t kDrive = FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_START_ADDR;
constexpr uint32_t kDriveBytes = FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_SIZE;

// The flash in two temporary files, as the runner keeps it.
struct FlashFiles {
    TempFile main, drive;
    FlashFiles() {
        sim_board_t *b = sim_board();
        b->flash_fd = open(main.path.c_str(), O_RDWR);
        b->drive_fd = open(drive.path.c_str(), O_RDWR);
        EXPECT_EQ(ftruncate(b->flash_fd, SIM_FLASH_MAIN_BYTES), 0);
        EXPECT_EQ(ftruncate(b->drive_fd, SIM_FLASH_DRIVE_BYTES), 0);
        // Erased: all ones.
        std::vector<uint8_t> ones(SIM_FLASH_MAIN_BYTES, 0xFF);
        EXPECT_EQ(pwrite(b->flash_fd, ones.data(), ones.size(), 0), ssize_t(ones.size()));
        EXPECT_EQ(pwrite(b->drive_fd, ones.data(), SIM_FLASH_DRIVE_BYTES, 0), ssize_t(SIM_FLASH_DRIVE_BYTES));
    }
};

std::vector<uint8_t> read_flash(uint32_t addr, uint32_t len) {
    std::vector<uint8_t> out(len);
    EXPECT_EQ(MXC_FLC_Read(addr, out.data(), len), 0);
    return out;
}

// The flash outside the drive's region that the page rewrites use (the
// copy and its record), and the drive.
constexpr uint32_t kSpanStart = kDrive - 2 * MXC_FLASH_PAGE_SIZE;
constexpr uint32_t kSpanBytes = kDriveBytes + 2 * MXC_FLASH_PAGE_SIZE;

void restore(const std::vector<uint8_t> &span) {
    // Straight into the mapped files: the model takes no program over
    // programmed bytes.
    sim_board_t *b = sim_board();
    ASSERT_EQ(pwrite(b->flash_fd, span.data(), 2 * MXC_FLASH_PAGE_SIZE, kSpanStart - 0x10000000u),
              ssize_t(2 * MXC_FLASH_PAGE_SIZE));
    ASSERT_EQ(pwrite(b->drive_fd, span.data() + 2 * MXC_FLASH_PAGE_SIZE, kDriveBytes, 0), ssize_t(kDriveBytes));
}

uint32_t flash_ops() {
    sim_flash_stats_t s = sim_flash_stats();
    return s.erases + s.programs;
}

// Runs the workload on FERNDRIVE; writes the number of each step to fd
// before it starts. The step that was running when it returns, or the
// step count when all ran.
size_t run_workload(const Workload &w, int fd) {
    FATFS *fs = &filesystem_ferndrive()->fatfs;
    for (size_t i = 0; i < w.steps.size(); i++) {
        if (fd >= 0) {
            uint32_t n = uint32_t(i);
            (void)!write(fd, &n, sizeof n);
        }
        FRESULT res = w.steps[i].run(fs);
        if (fd < 0) {
            EXPECT_EQ(res, FR_OK) << w.steps[i].what;
        }
    }
    return w.steps.size();
}

TEST(FlashPowerCut, EveryEraseAndProgramOfAWorkload) {
    FlashFiles files;
    sim_flash_arm_fault_after(-1);
    // The board's fresh drive, as the first boot makes it, less the lib
    // folder the workload makes itself.
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_EQ(f_unlink(&filesystem_ferndrive()->fatfs, "/lib"), FR_OK);
    Workload w;
    const std::vector<uint8_t> base = read_flash(kSpanStart, kSpanBytes);
    // A run without a cut: how many flash operations the workload takes.
    uint32_t before = flash_ops();
    ASSERT_TRUE(filesystem_init(false, false));
    ASSERT_EQ(run_workload(w, -1), w.steps.size());
    uint32_t total = flash_ops() - before;
    ASSERT_GT(total, 100u);
    RunResult clean = fsck(read_flash(kDrive, kDriveBytes));
    ASSERT_EQ(clean.status, 0) << clean.out;
    std::set<std::string> findings;
    for (uint32_t k = 0; k < total && !HasFatalFailure(); k++) {
        restore(base);
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            if (!filesystem_init(false, false)) {
                _exit(3);
            }
            sim_flash_arm_fault_after(int32_t(k));
            (void)run_workload(w, pipefd[1]);
            _exit(4);  // the cut never came
        }
        close(pipefd[1]);
        uint32_t step = 0, n;
        while (read(pipefd[0], &n, sizeof n) == ssize_t(sizeof n)) {
            step = n;
        }
        close(pipefd[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "cut " << k;
        ASSERT_EQ(WEXITSTATUS(status), 64 + SAFE_MODE_FLASH_WRITE_FAIL) << "cut " << k;
        // Power back: the next start finishes a rewrite the cut left half
        // done and mounts what the flash holds.
        ASSERT_TRUE(filesystem_init(false, false)) << "cut " << k << " in " << w.steps[step].what;
        FATFS *fs = &filesystem_ferndrive()->fatfs;
        check_after_cut(fs, read_flash(kDrive, kDriveBytes), w, step, "cut " + std::to_string(k), &findings);
        if (HasFatalFailure()) {
            return;
        }
        // The drive goes on working after the cut.
        ASSERT_EQ(write_file(fs, "/after the cut.txt", "still works"), FR_OK) << "cut " << k;
    }
    for (const std::string &f : findings) {
        std::printf("fsck after a cut: %s\n", f.c_str());
    }
}

}  // namespace
