// lib/fat call semantics on volumes the module formats itself: seeking past
// the end, the zero gap and a full volume, rename rules, the open-file
// table, fast seek, write protection, directories and the current
// directory, names, time stamps, and the window kept up to date after an
// outside write.
#include "tests/unit/fat_fixture.h"

using namespace fattest;

namespace {

// A fresh volume: the board's 128 KiB drive layout unless told otherwise.
struct Fresh : Vol {
    // Builds an all-zero image, formats it and mounts it, so each test starts from a volume of its
    // own. The default 256 sectors of 512 bytes make 131072 bytes. The checks are EXPECT because
    // the fatal ASSERT forms return from the function and cannot be used in a constructor.
    explicit Fresh(uint32_t sectors = 256, uint8_t opt = FM_ANY | FM_SFD) : Vol(std::vector<uint8_t>(sectors * 512, 0)) {
        uint8_t work[512];
        EXPECT_EQ(f_mkfs(&fs, opt, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK);
    }
    // The count comes from the mounted file system, not from the image. EXPECT is used again
    // because ASSERT needs a function that returns void.
    uint32_t free_clusters() {
        uint32_t n = 0;
        EXPECT_EQ(f_getfree(&fs, &n), FR_OK);
        return n;
    }
    // The checker reads the raw image, not the mounted state, so tests close the files they wrote
    // before calling this. Its output is printed when the status is not 0.
    void expect_clean() {
        RunResult r = fsck(disk.data);
        EXPECT_EQ(r.status, 0) << r.out;
    }
};

TEST(FatSeek, PastTheEndAllocatesNothingAndTheGapReadsZeros) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.bin", "0123456789"), FR_OK);
    // Taken after the file exists, so its one cluster is already missing from this count.
    uint32_t before = v.free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f.bin", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 60000), FR_OK);
    EXPECT_EQ(f_tell(&f), 60000u);
    EXPECT_EQ(f_size(&f), 10u);
    char buf[16];
    unsigned br;
    // Reading beyond the end is not an error: the call succeeds and reports 0 bytes.
    ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
    EXPECT_EQ(br, 0u);
    ASSERT_EQ(f_sync(&f), FR_OK);
    EXPECT_EQ(v.free_clusters(), before);  // a seek alone takes nothing
    // Still past the end at 10, but now near enough for the gap to fit on the drive.
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    unsigned bw;
    ASSERT_EQ(f_write(&f, "X", 1, &bw), FR_OK);
    EXPECT_EQ(bw, 1u);
    EXPECT_EQ(f_size(&f), 5001u);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/f.bin", &got), FR_OK);
    // The 10 digits and 4990 zeros fill offsets 0 to 4999, which puts the X at offset 5000.
    EXPECT_EQ(got, "0123456789" + std::string(4990, '\0') + "X");
    // A cluster is one 512-byte sector here. 5001 bytes need (5001 + 511) / 512 = 10 clusters, and
    // the file already owned one, so 9 more are gone.
    EXPECT_EQ(v.free_clusters(), before - (5001 + 511) / 512 + 1);
    v.expect_clean();
}

TEST(FatSeek, AGapThatDoesNotFitLeavesTheFileAsItWas) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.bin", std::string(700, 'a')), FR_OK);
    uint32_t before = v.free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f.bin", FA_WRITE), FR_OK);
    // The seek itself succeeds, since space is claimed only by the write that follows.
    ASSERT_EQ(f_lseek(&f, 1000000), FR_OK);  // far more than the drive holds
    // Preset to a value the write cannot produce, so that the 0 below proves the call stored its
    // count.
    unsigned bw = 99;
    ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);  // a short write: the binding reports ENOSPC
    EXPECT_EQ(f_size(&f), 700u);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Clusters taken while trying to fill the gap must be given back, or they would be lost to the
    // volume.
    EXPECT_EQ(v.free_clusters(), before);
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/f.bin", &got), FR_OK);
    EXPECT_EQ(got, std::string(700, 'a'));
    // An empty file too goes back to owning nothing.
    ASSERT_EQ(f_open(&v.fs, &f, "/new.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // This file has no first cluster yet, so undoing the gap has to leave it with none, not with a
    // shortened chain.
    ASSERT_EQ(f_lseek(&f, 2000000), FR_OK);
    ASSERT_EQ(f_write(&f, "x", 1, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.free_clusters(), before);
    v.expect_clean();
}

TEST(FatWrite, AFullVolumeGivesAShortWriteAndStaysConsistent) {
    Fresh v;
    uint32_t total = v.free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string chunk = pattern(1500, 1);
    uint64_t written = 0;
    // The loop ends on the first short write, which may also be a write of 0 bytes. Running out of
    // space is reported through bw while the result stays FR_OK.
    for (;;) {
        unsigned bw;
        ASSERT_EQ(f_write(&f, chunk.data(), unsigned(chunk.size()), &bw), FR_OK);
        written += bw;
        if (bw < chunk.size()) {
            break;
        }
    }
    // With one-sector clusters every free cluster is filled to its last byte, so the total is
    // exact.
    EXPECT_EQ(written, uint64_t(total) * 512);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.free_clusters(), 0u);
    // A directory needs a cluster for its own entries, so it cannot be made on a full volume, even
    // an empty one.
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DENIED);
    EXPECT_EQ(write_file(&v.fs, "/more.txt", "abc"), FR_DENIED);  // the entry fits, the data does not
    v.expect_clean();
    ASSERT_EQ(f_unlink(&v.fs, "/big.bin"), FR_OK);
    // Getting the full count back also shows that the refused mkdir and the failed write kept no
    // cluster.
    EXPECT_EQ(v.free_clusters(), total - 0u);
    v.expect_clean();
}

TEST(FatRename, ReplacesOnlyAFileByAFile) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/a.txt", "new contents"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/b.txt", std::string(3000, 'o')), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/empty"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/dir/inside.txt", "in"), FR_OK);
    // Both files and directories are in place by now, so the later difference comes from the
    // rename alone.
    uint32_t before = v.free_clusters();
    ASSERT_EQ(f_rename(&v.fs, "/a.txt", "/B.TXT"), FR_OK);  // names match whatever their case
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/b.txt", &got), FR_OK);
    EXPECT_EQ(got, "new contents");
    EXPECT_EQ(read_file(&v.fs, "/a.txt", &got), FR_NO_FILE);
    // The old 3000-byte file held 6 clusters, as 5 * 512 is only 2560. The renamed file keeps its
    // own cluster, so the gain is exactly 6.
    EXPECT_EQ(v.free_clusters(), before + 6);  // the replaced file's clusters are free again
    // Directories are never replaced nor removed by a rename.
    EXPECT_EQ(f_rename(&v.fs, "/b.txt", "/empty"), FR_EXIST);
    EXPECT_EQ(f_rename(&v.fs, "/dir", "/empty"), FR_EXIST);
    EXPECT_EQ(f_rename(&v.fs, "/empty", "/b.txt"), FR_EXIST);
    FILINFO fi;
    EXPECT_EQ(f_stat(&v.fs, "/empty", &fi), FR_OK);
    EXPECT_EQ(f_stat(&v.fs, "/dir/inside.txt", &fi), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "/b.txt", &got), FR_OK);
    // A directory may not move into itself.
    ASSERT_EQ(f_mkdir(&v.fs, "/dir/sub"), FR_OK);
    // The target lies below the source at two depths, first inside a subdirectory and then
    // directly inside. Allowing either would cut the tree loose from the root in a loop.
    EXPECT_EQ(f_rename(&v.fs, "/dir", "/dir/sub/dir"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(&v.fs, "/dir", "/dir/x"), FR_INVALID_NAME);
    // Moving a directory updates its "..".
    ASSERT_EQ(f_rename(&v.fs, "/dir/sub", "/empty/sub moved"), FR_OK);
    // Going down and then up through ".." exposes a stale parent link: it would lead back to /dir
    // instead of /empty.
    ASSERT_EQ(f_chdir(&v.fs, "/empty/sub moved"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/empty");
    // A change of case alone is a rename too.
    ASSERT_EQ(f_rename(&v.fs, "/b.txt", "/B.txt"), FR_OK);
    std::vector<std::string> names = list_dir(&v.fs, "/");
    EXPECT_NE(std::find(names.begin(), names.end(), "B.txt"), names.end());
    // The comparison is exact, so this fails if the old spelling survives beside the new one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "b.txt"), 0);
    v.expect_clean();
}

TEST(FatOpenFiles, AnOpenFileIsNeitherRemovedNorWrittenTwice) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.txt", "hello"), FR_OK);
    FIL w, r, other;
    ASSERT_EQ(f_open(&v.fs, &w, "/f.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    // The lock belongs to the file, not to the spelling of its path, so another case does not get
    // round it.
    EXPECT_EQ(f_open(&v.fs, &other, "/F.TXT", FA_WRITE), FR_LOCKED);
    ASSERT_EQ(f_open(&v.fs, &r, "/f.txt", FA_READ), FR_OK);  // readers may share it
    EXPECT_EQ(f_open(&v.fs, &other, "/f.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_LOCKED);
    EXPECT_EQ(f_unlink(&v.fs, "/f.txt"), FR_LOCKED);
    ASSERT_EQ(write_file(&v.fs, "/g.txt", "g"), FR_OK);
    // Replacing a file would free clusters that the open records still use, so an open target is
    // locked just as it is for unlink.
    EXPECT_EQ(f_rename(&v.fs, "/g.txt", "/f.txt"), FR_LOCKED);
    // Renaming the open file itself: later writes land under the new name.
    ASSERT_EQ(f_rename(&v.fs, "/f.txt", "/renamed while open.txt"), FR_OK);
    unsigned bw;
    ASSERT_EQ(f_write(&w, " world", 6, &bw), FR_OK);
    ASSERT_EQ(f_close(&w), FR_OK);
    ASSERT_EQ(f_close(&r), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/renamed while open.txt", &got), FR_OK);
    EXPECT_EQ(got, "hello world");
    // Works only because both w and r are closed by now.
    EXPECT_EQ(f_unlink(&v.fs, "/renamed while open.txt"), FR_OK);
    // The table has room for FAT_MAX_OPEN_FILES files.
    FIL many[FAT_MAX_OPEN_FILES + 1];
    // Runs one step past the limit, so the last open must fail. The count is right only with an
    // empty table, which is why w and r had to be closed first.
    for (int i = 0; i <= FAT_MAX_OPEN_FILES; i++) {
        std::string name = "/n" + std::to_string(i);
        FRESULT res = f_open(&v.fs, &many[i], name.c_str(), FA_WRITE | FA_CREATE_NEW);
        EXPECT_EQ(res, i < FAT_MAX_OPEN_FILES ? FR_OK : FR_TOO_MANY_OPEN_FILES) << i;
    }
    // Stops before the last record, which was never opened.
    for (int i = 0; i < FAT_MAX_OPEN_FILES; i++) {
        EXPECT_EQ(f_close(&many[i]), FR_OK);
    }
    EXPECT_EQ(f_close(&many[0]), FR_INVALID_OBJECT);  // closed records stay closed
    v.expect_clean();
}

TEST(FatFastSeek, TheClusterTableReadsAFragmentedFile) {
    Fresh v;
    // Interleave two files so that each is fragmented.
    FIL a, b;
    ASSERT_EQ(f_open(&v.fs, &a, "/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &b, "/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string da = pattern(20000, 1), db = pattern(9000, 2);
    // The first 9 rounds write to both files in turn. After that only a.bin grows, so its later
    // part can be one long run. Both sizes are multiples of 1000, so no write reads past its
    // string.
    for (size_t i = 0; i < da.size(); i += 1000) {
        unsigned bw;
        ASSERT_EQ(f_write(&a, da.data() + i, 1000, &bw), FR_OK);
        if (i < db.size()) {
            ASSERT_EQ(f_write(&b, db.data() + i, 1000, &bw), FR_OK);
        }
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &a, "/a.bin", FA_READ), FR_OK);
    // The first word of a table gives its length in words. Two is too small on purpose: the call
    // fails and stores the length it needs in that same word.
    uint32_t small[2] = {2, 0};
    a.cltbl = small;
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    uint32_t need = small[0];
    // A file in one piece needs 4 words: the length, one pair for the run, and the end mark. More
    // than 4 proves that the file really is fragmented.
    EXPECT_GT(need, 4u);
    std::vector<uint32_t> tbl(need);
    tbl[0] = need;
    // The file record keeps only this pointer, so the table has to outlive the seeks and reads
    // below.
    a.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    // The order jumps back and forth, so seeks cannot rely on the previous position. 511 and 512
    // lie on both sides of a sector edge, 19990 leaves only 10 bytes to read, and 30000 is past
    // the end.
    for (uint32_t pos : {19990u, 0u, 12345u, 511u, 512u, 7000u, 30000u}) {
        ASSERT_EQ(f_lseek(&a, pos), FR_OK);
        char buf[40];
        unsigned br;
        ASSERT_EQ(f_read(&a, buf, sizeof buf, &br), FR_OK);
        // The test on pos guards substr, which throws when the start lies beyond the string.
        EXPECT_EQ(std::string(buf, br), pos < da.size() ? da.substr(pos, 40) : "") << pos;
    }
    EXPECT_EQ(f_close(&a), FR_OK);
}

TEST(FatProtect, AProtectedDriveIsReadOnly) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.txt", "data"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f.txt", FA_WRITE), FR_OK);
    // Protection comes on after the mount and after a successful open for writing, so the state
    // has to be checked at each call, not just once.
    v.disk.protect = true;
    unsigned bw;
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(&v.fs, &f, "/g.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_WRITE_PROTECTED);
    // The file was opened above and has not been closed, yet the answer is FR_WRITE_PROTECTED and
    // not FR_LOCKED.
    EXPECT_EQ(f_unlink(&v.fs, "/f.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&v.fs, "/f.txt", "/g.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    std::string got;
    EXPECT_EQ(read_file(&v.fs, "/f.txt", &got), FR_OK);
    EXPECT_EQ(got, "data");
}

TEST(FatDirs, PathsDotsAndTheCurrentDirectory) {
    Fresh v;
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    // Without a leading slash the path starts at the current directory, which is the root after
    // mounting.
    ASSERT_EQ(f_mkdir(&v.fs, "lib/sub"), FR_OK);
    // A trailing slash is ignored, so this names the existing directory.
    EXPECT_EQ(f_mkdir(&v.fs, "/lib/sub/"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&v.fs, "/nope/sub"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir(&v.fs, "/"), FR_EXIST);
    ASSERT_EQ(f_chdir(&v.fs, "lib/sub"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib/sub");
    ASSERT_EQ(write_file(&v.fs, "rel.txt", "r"), FR_OK);
    std::string got;
    EXPECT_EQ(read_file(&v.fs, "/lib/sub/rel.txt", &got), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "../sub/./rel.txt", &got), FR_OK);
    // Going up from the root stays at the root, a backslash separates like a slash, and doubled
    // separators count as one.
    EXPECT_EQ(read_file(&v.fs, "/../lib\\sub//rel.txt", &got), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "/lib/sub"), FR_DENIED);  // not empty, and current
    ASSERT_EQ(f_unlink(&v.fs, "rel.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "/lib/sub"), FR_DENIED);  // current
    EXPECT_EQ(f_unlink(&v.fs, "."), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink(&v.fs, "/"), FR_INVALID_NAME);
    // "/lib/sub" needs 9 bytes with its terminator, so 5 are refused.
    EXPECT_EQ(f_getcwd(&v.fs, cwd, 5), FR_NOT_ENOUGH_CORE);
    // Leaving the directory is what makes it removable below; it then has to go before its parent.
    ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(f_unlink(&v.fs, "/lib"), FR_DENIED);  // not empty
    ASSERT_EQ(f_unlink(&v.fs, "/lib/sub"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/lib"), FR_OK);
    FILINFO fi;
    // The root has no directory entry of its own, so there is nothing for stat to report.
    EXPECT_EQ(f_stat(&v.fs, "/", &fi), FR_INVALID_NAME);
    EXPECT_EQ(f_stat(&v.fs, "/lib", &fi), FR_NO_FILE);
    FF_DIR d;
    // A missing last part is FR_NO_PATH for opendir but FR_NO_FILE for stat above. A plain file
    // gives FR_NO_PATH too, as the path does not lead to a directory.
    EXPECT_EQ(f_opendir(&v.fs, &d, "/lib"), FR_NO_PATH);
    ASSERT_EQ(write_file(&v.fs, "/plain", "p"), FR_OK);
    EXPECT_EQ(f_opendir(&v.fs, &d, "/plain"), FR_NO_PATH);
    EXPECT_EQ(f_open(&v.fs, nullptr, "/plain", FA_READ), FR_INVALID_OBJECT);
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "/plain/x", FA_READ), FR_NO_PATH);
    v.expect_clean();
}

TEST(FatNames, WhatANameMayBe) {
    Fresh v;
    struct Case {
        std::string name;
        FRESULT res;
    };
    // Besides the reserved characters, the refused names hold a control character, a byte that
    // UTF-8 never uses, a sequence cut short, a name of dots alone, and one of 256 characters
    // where 255 is the limit.
    const Case cases[] = {
        {"/a*b", FR_INVALID_NAME},     {"/a?b", FR_INVALID_NAME},     {"/a:b", FR_INVALID_NAME},
        {"/a|b", FR_INVALID_NAME},     {"/a\"b", FR_INVALID_NAME},    {"/a<b", FR_INVALID_NAME},
        {"/ctl\x01", FR_INVALID_NAME}, {"/bad\xff", FR_INVALID_NAME}, {"/cut\xe6\x97", FR_INVALID_NAME},
        {"/...", FR_INVALID_NAME},     {"/" + std::string(256, 'x'), FR_INVALID_NAME},
        {"/" + std::string(255, 'y'), FR_OK}, {"/a+b,c;d=e[f]g.h", FR_OK}, {"/ spaced  name .txt", FR_OK},
        {"/emoji 😀.txt", FR_OK},      {"/trailing dots...", FR_OK},  {"/UPPER.TXT", FR_OK},
        {"/lower.txt", FR_OK},         {"/.hidden", FR_OK},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(write_file(&v.fs, c.name.c_str(), "n"), c.res) << c.name;
    }
    std::vector<std::string> names = list_dir(&v.fs, "/");
    // Trailing dots are dropped when the name is stored, so that file is listed without them. The
    // leading space and the inner double space are kept.
    for (const char *want : {"emoji 😀.txt", "trailing dots", "UPPER.TXT", "lower.txt", ".hidden", " spaced  name .txt",
                             "a+b,c;d=e[f]g.h"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    }
    // Several long names that share their first letters get distinct short names.
    for (int i = 0; i < 12; i++) {
        ASSERT_EQ(write_file(&v.fs, ("/Program data file " + std::to_string(i) + ".py").c_str(), std::to_string(i)), FR_OK);
    }
    // Each file holds its own number, so a lookup that lands on the wrong entry shows up as wrong
    // contents. The changed case checks matching on long names.
    for (int i = 0; i < 12; i++) {
        std::string got;
        ASSERT_EQ(read_file(&v.fs, ("/program DATA file " + std::to_string(i) + ".PY").c_str(), &got), FR_OK);
        EXPECT_EQ(got, std::to_string(i));
    }
    v.expect_clean();
}

TEST(FatTime, StampsAreClampedAndImpossibleDatesReadAs1980) {
    // A date before the range replaces the whole stamp, time included, and not just the year.
    EXPECT_EQ(fat_time_pack(1970, 6, 15, 10, 0, 0), fat_time_pack(1980, 1, 1, 0, 0, 0));
    // The year field has 7 bits, so the last year is 1980 + 127 = 2107. Seconds are stored halved,
    // which makes 58 the largest.
    EXPECT_EQ(fat_time_pack(2300, 1, 1, 0, 0, 0), fat_time_pack(2107, 12, 31, 23, 59, 58));
    uint32_t t = fat_time_pack(2024, 2, 29, 23, 59, 59);
    fat_datetime_t d = fat_time_unpack(t);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    EXPECT_EQ(d.second, 58);
    // The month field has 4 bits, and these are its four values that name no month. The year field
    // of 10 would mean 1990, but one bad field resets the whole date.
    for (uint32_t month : {0u, 13u, 14u, 15u}) {
        d = fat_time_unpack((10u << 25) | (month << 21) | (5u << 16));
        EXPECT_EQ(d.year, 1980) << month;
        EXPECT_EQ(d.month, 1);
        EXPECT_EQ(d.day, 1);
    }
    d = fat_time_unpack((10u << 25) | (3u << 21));  // day 0
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    // On the drive: a host wrote an entry with month 14; stat reports 1980-01-01.
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.txt", "x"), FR_OK);
    FILINFO fi{};
    fi.fdate = uint16_t((20u << 9) | (14u << 5) | 3u);
    fi.ftime = uint16_t((25u << 11));  // hour 25
    ASSERT_EQ(f_utime(&v.fs, "/f.txt", &fi), FR_OK);
    ASSERT_EQ(f_stat(&v.fs, "/f.txt", &fi), FR_OK);
    EXPECT_EQ(fi.fdate, (1u << 5) | 1u);
    EXPECT_EQ(fi.ftime, 0u);
    // A valid stamp, 2024-05-17 12:30:14, has to come back bit for bit.
    fi.fdate = uint16_t((44u << 9) | (5u << 5) | 17u);
    fi.ftime = uint16_t((12u << 11) | (30u << 5) | 7u);
    ASSERT_EQ(f_utime(&v.fs, "/f.txt", &fi), FR_OK);
    FILINFO back;
    ASSERT_EQ(f_stat(&v.fs, "/f.txt", &back), FR_OK);
    EXPECT_EQ(back.fdate, fi.fdate);
    EXPECT_EQ(back.ftime, fi.ftime);
    // Writes stamp the file with the clock.
    g_fattime = fat_time_pack(2031, 7, 4, 8, 9, 10);
    ASSERT_EQ(write_file(&v.fs, "/f.txt", "y"), FR_OK);
    ASSERT_EQ(f_stat(&v.fs, "/f.txt", &back), FR_OK);
    // A packed stamp has the date in its upper 16 bits and the time in the lower 16. The 10
    // seconds are even, so halving them loses nothing.
    EXPECT_EQ(uint32_t(back.fdate) << 16 | back.ftime, g_fattime);
}

TEST(FatLabel, SetReadAndRemove) {
    // FAT32 needs at least 65525 clusters. 81920 sectors, 40 MiB, reach that only with one-sector
    // clusters.
    Fresh v(81920, FM_FAT32 | FM_SFD);  // FAT32: the boot sector's backup follows
    char label[34];
    uint32_t vsn;
    ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vsn, 0x1234ABCDu);
    ASSERT_EQ(f_setlabel(&v.fs, "ferndrive"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "FERNDRIVE");
    // This is 12 characters, one more than the 11 bytes a volume label has.
    EXPECT_EQ(f_setlabel(&v.fs, "TWELVE CHARS"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(&v.fs, "a.b"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(&v.fs, "Über"), FR_INVALID_NAME);  // ASCII only, as fsck.fat wants
    ASSERT_EQ(f_setlabel(&v.fs, "my drive!"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MY DRIVE!");
    v.expect_clean();
    ASSERT_EQ(f_setlabel(&v.fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    v.expect_clean();
}

TEST(FatWindow, AnOutsideWriteOfTheHeldSectorIsSeen) {
    Fresh v;
    ASSERT_EQ(write_file(&v.fs, "/f.txt", "before"), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/f.txt", &got), FR_OK);
    // Reading so small a file leaves its data sector in the window, and winsect tells which one.
    uint32_t held = v.fs.winsect;
    ASSERT_NE(held, 0xFFFFFFFFu);
    std::vector<uint8_t> sector(v.disk.data.begin() + held * 512, v.disk.data.begin() + held * 512 + 512);
    std::string text(sector.begin(), sector.end());
    size_t at = text.find("before");
    // Without this check the test could pass while the window held some other sector, and so prove
    // nothing.
    ASSERT_NE(at, std::string::npos);  // the window holds the file's data
    // The new text is as long as the old, so the size in the directory entry stays right.
    memcpy(sector.data() + at, "AFTER!", 6);
    memcpy(v.disk.data.data() + held * 512, sector.data(), 512);
    // The image was changed behind the file system's back. Without this call the next read could
    // be served from the window and still return "before".
    fat_sector_written(&v.fs, held, sector.data());
    ASSERT_EQ(read_file(&v.fs, "/f.txt", &got), FR_OK);
    EXPECT_EQ(got, "AFTER!");
}

TEST(FatTruncate, CutsAtThePosition) {
    Fresh v;
    std::string data = pattern(5000, 9);
    ASSERT_EQ(write_file(&v.fs, "/t.bin", data), FR_OK);
    uint32_t before = v.free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/t.bin", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 1000u);
    unsigned bw;
    // The position is still 1000, which is now the end, so the write appends.
    ASSERT_EQ(f_write(&f, "END", 3, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&v.fs, "/t.bin", &got), FR_OK);
    EXPECT_EQ(got, data.substr(0, 1000) + "END");
    // 5000 bytes took 10 clusters and 1003 bytes take 2, so 8 have come back.
    EXPECT_EQ(v.free_clusters(), before + 10 - 2);
    ASSERT_EQ(f_open(&v.fs, &f, "/t.bin", FA_WRITE), FR_OK);
    // A newly opened file stands at position 0, so this cuts everything and frees the last 2
    // clusters as well.
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.free_clusters(), before + 10);
    v.expect_clean();
}

}  // namespace
