// lib/fat across power cuts: a scripted workload on the board's drive is
// cut at every single sector write. After each cut the volume must mount
// and pass the checks of fat_powercut_workload.h.
#include "tests/unit/fat_fixture.h"
#include "tests/unit/fat_powercut_workload.h"

using namespace fattest;

namespace {

// The board's fresh drive with the files every workload starts from.
std::vector<uint8_t> base_image() {
    Vol v(std::vector<uint8_t>(256 * 512, 0));
    uint8_t work[512];
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY | FM_SFD, 0, work, sizeof work), FR_OK);
    EXPECT_EQ(f_setlabel(&v.fs, "FERNDRIVE"), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    EXPECT_EQ(write_file(&v.fs, "/settings.toml", ""), FR_OK);
    return v.disk.data;
}

// Runs the workload until the power goes; the step that was running.
size_t run_until_cut(Vol &v, const Workload &w) {
    for (size_t i = 0; i < w.steps.size(); i++) {
        FRESULT res = w.steps[i].run(&v.fs);
        if (v.disk.cut) {
            return i;
        }
        EXPECT_EQ(res, FR_OK) << w.steps[i].what;
    }
    return w.steps.size();
}

TEST(FatPowerCut, EverySectorWriteOfAWorkload) {
    Workload w;
    std::vector<uint8_t> base = base_image();
    {
        Vol v(base);
        ASSERT_EQ(v.mount(), FR_OK);
        ASSERT_EQ(run_until_cut(v, w), w.steps.size());
        RunResult r = fsck(v.disk.data);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    Vol full(base);
    ASSERT_EQ(full.mount(), FR_OK);
    (void)run_until_cut(full, w);
    long total = full.disk.writes;
    ASSERT_GT(total, 100);
    std::set<std::string> findings;
    for (long k = 0; k < total && !HasFatalFailure(); k++) {
        Vol v(base);
        ASSERT_EQ(v.mount(), FR_OK);
        v.disk.cut_after = k;
        size_t step = run_until_cut(v, w);
        ASSERT_LT(step, w.steps.size()) << "cut " << k;
        // Power back: a fresh mount of what reached the drive.
        Vol after(v.disk.data);
        ASSERT_EQ(after.mount(), FR_OK) << "cut " << k << " in " << w.steps[step].what;
        check_after_cut(&after.fs, after.disk.data, w, step, "cut " + std::to_string(k), &findings);
        if (HasFatalFailure()) {
            return;
        }
        // The volume goes on working after the cut.
        ASSERT_EQ(write_file(&after.fs, "/after the cut.txt", "still works"), FR_OK) << "cut " << k;
    }
    for (const std::string &f : findings) {
        std::printf("fsck after a cut: %s\n", f.c_str());
    }
}

}  // namespace
