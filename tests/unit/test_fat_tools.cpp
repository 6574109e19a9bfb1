// lib/fat against the host's FAT tools: volumes made by mkfs.fat (FAT12,
// FAT16, FAT32, several cluster sizes) and filled by mtools (long and
// non-ASCII names, deep trees, fragmented files) read back byte for byte;
// what the module writes (and the volumes it formats) passes fsck.fat and
// reads back the same through mdir, mtype and mlabel.
#include "tests/unit/fat_fixture.h"

#include <map>
#include <set>
#include <sys/stat.h>

using namespace fattest;

namespace {

struct Layout {
    const char *name;
    unsigned kib;
    const char *opts;
    uint8_t type;
};
const Layout layouts[] = {
    {"fat12_128k_s4", 128, "-F 12 -s 4", FS_FAT12},     {"fat12_1440k_s1", 1440, "-F 12 -s 1", FS_FAT12},
    {"fat16_8m_s1", 8192, "-F 16 -s 1", FS_FAT16},      {"fat16_32m_s16", 32768, "-F 16 -s 16", FS_FAT16},
    {"fat32_40m_s1", 40960, "-F 32 -s 1", FS_FAT32},    {"fat32_70m_s2", 70000, "-F 32 -s 2", FS_FAT32},
};

std::string q(const std::string &s) { return "'" + s + "'"; }

// A host folder of files, copied into an image with mcopy.
struct HostFiles {
    std::string dir;
    std::map<std::string, std::string> files;  // volume path -> content
    HostFiles() {
        char tmpl[] = "/tmp/fathostXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~HostFiles() { (void)run("rm -rf " + q(dir)); }
    void copy_in(const std::string &img, const std::string &vpath, const std::string &content) {
        std::string h = dir + "/f" + std::to_string(files.size());
        save(std::vector<uint8_t>(content.begin(), content.end()), h);
        RunResult r = run("mcopy -o -i " + q(img) + " " + q(h) + " " + q("::" + vpath));
        ASSERT_EQ(r.status, 0) << vpath << ": " << r.out;
        files[vpath] = content;
    }
};

// Fills an image with mtools: a deep tree, long, mixed-case and non-ASCII
// names, a long name of 200 characters and a file fragmented around a hole.
void fill_with_mtools(const std::string &img, HostFiles *h, unsigned cluster_bytes) {
    std::string deep;
    for (int i = 0; i < 12; i++) {
        deep += "/level" + std::to_string(i);
        RunResult r = run("mmd -i " + q(img) + " " + q("::" + deep));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    h->copy_in(img, deep + "/bottom.txt", "the bottom of the tree\n");
    h->copy_in(img, "/code.py", "print(\"Hello World!\")\n");
    h->copy_in(img, "/README", "no extension\n");
    h->copy_in(img, "/Mixed Case Long File Name.data", pattern(3000, 1));
    h->copy_in(img, "/Grüße – 日本語 ✓.txt", pattern(700, 2));
    h->copy_in(img, "/" + std::string(200, 'n') + ".txt", pattern(100, 3));
    h->copy_in(img, "/empty.bin", "");
    // Fragmentation: free a file between two others, then write one larger
    // than the hole.
    h->copy_in(img, "/a.bin", pattern(3 * cluster_bytes, 4));
    h->copy_in(img, "/hole.bin", pattern(2 * cluster_bytes, 5));
    h->copy_in(img, "/c.bin", pattern(cluster_bytes, 6));
    RunResult r = run("mdel -i " + q(img) + " ::/hole.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    h->files.erase("/hole.bin");
    h->copy_in(img, deep.substr(0, 14) + "/fragmented.bin", pattern(7 * cluster_bytes + 123, 7));
    r = run("mlabel -i " + q(img) + " ::TOOLS_LBL");
    ASSERT_EQ(r.status, 0) << r.out;
}

uint32_t cluster_bytes_of(const std::vector<uint8_t> &img) { return uint32_t(img[13]) * 512; }

class FatTools : public ::testing::TestWithParam<Layout> {
   protected:
    // An image of the layout filled by mtools, in img.
    void make(TempFile &img, HostFiles &h, unsigned *cb) {
        save(mkfs_image(GetParam().kib, GetParam().opts), img.path);
        *cb = cluster_bytes_of(load(img.path));
        fill_with_mtools(img.path, &h, *cb);
    }
};

TEST_P(FatTools, ReadsWhatMtoolsWrote) {
    const Layout &l = GetParam();
    TempFile img;
    HostFiles h;
    unsigned cb;
    make(img, h, &cb);
    if (HasFatalFailure()) {
        return;
    }
    Vol v(load(img.path));
    ASSERT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(v.fs.fs_type, l.type);
    for (const auto &[path, content] : h.files) {
        std::string got;
        ASSERT_EQ(read_file(&v.fs, path.c_str(), &got), FR_OK) << path;
        EXPECT_EQ(got, content) << path;
        FILINFO fi;
        ASSERT_EQ(f_stat(&v.fs, path.c_str(), &fi), FR_OK) << path;
        EXPECT_EQ(fi.fsize, content.size());
        EXPECT_EQ(std::string(fi.fname), path.substr(path.rfind('/') + 1));
    }
    // The root lists exactly the host's names, with their case.
    std::set<std::string> want = {"level0", "code.py", "README", "Mixed Case Long File Name.data", "Grüße – 日本語 ✓.txt",
                                  std::string(200, 'n') + ".txt", "empty.bin", "a.bin", "c.bin"};
    std::vector<std::string> got = list_dir(&v.fs, "/");
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    EXPECT_EQ(got.size(), want.size());
    // Names match whatever their case, and by their short alias.
    std::string s;
    EXPECT_EQ(read_file(&v.fs, "/CODE.PY", &s), FR_OK);
    EXPECT_EQ(read_file(&v.fs, "/mixed case long file name.DATA", &s), FR_OK);
    EXPECT_EQ(s, h.files["/Mixed Case Long File Name.data"]);
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "/Mixed Case Long File Name.data", &fi), FR_OK);
    EXPECT_EQ(read_file(&v.fs, (std::string("/") + fi.altname).c_str(), &s), FR_OK) << fi.altname;
    // Label and serial number as mtools reports them.
    char label[34];
    uint32_t vsn = 0;
    ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "TOOLS_LBL");
    RunResult r = run("mdir -i " + q(img.path) + " ::/");
    char hex[16];
    snprintf(hex, sizeof hex, "%04X-%04X", vsn >> 16, vsn & 0xFFFF);
    EXPECT_NE(r.out.find(hex), std::string::npos) << r.out;
    // Seeks through the fragmented file, backwards and forwards.
    std::string frag = h.files["/level0/level1/fragmented.bin"];
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/level0/level1/fragmented.bin", FA_READ), FR_OK);
    for (uint32_t pos : {uint32_t(frag.size() - 10), 5u, cb * 4 + 7, cb - 1, uint32_t(0)}) {
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        char buf[20];
        unsigned br;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        EXPECT_EQ(std::string(buf, br), frag.substr(pos, 20)) << pos;
    }
    EXPECT_EQ(f_close(&f), FR_OK);
    uint32_t nfree = 0;
    EXPECT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_GT(nfree, 0u);
}

// The module's own changes on a volume mtools filled: fsck finds nothing,
// and mtools sees exactly what was written.
TEST_P(FatTools, WritesWhatToolsRead) {
    TempFile img;
    HostFiles h;
    unsigned cb;
    make(img, h, &cb);
    if (HasFatalFailure()) {
        return;
    }
    Vol v(load(img.path));
    ASSERT_EQ(v.mount(), FR_OK);
    std::map<std::string, std::string> files = h.files;
    auto put = [&](const std::string &path, const std::string &content) {
        ASSERT_EQ(write_file(&v.fs, path.c_str(), content), FR_OK) << path;
        files[path] = content;
    };
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib/Deeper Folder With Long Name"), FR_OK);
    put("/lib/Deeper Folder With Long Name/module.py", pattern(5 * cb + 17, 10));
    put("/settings.toml", "");
    put("/code.py", "print('replaced')\n");
    put("/Ünïcödé file name that is long.txt", pattern(cb + 1, 11));
    put("/level0/level1/fragmented.bin", pattern(300, 12));  // shrinks a fragmented file
    // Many files in one directory make it grow past its first cluster.
    for (int i = 0; i < 30; i++) {
        put("/lib/file number " + std::to_string(i) + " with a longer name.txt", pattern(i % 3 ? 0 : i * 37, 100 + i));
    }
    ASSERT_EQ(f_unlink(&v.fs, "/a.bin"), FR_OK);
    files.erase("/a.bin");
    ASSERT_EQ(f_rename(&v.fs, "/c.bin", "/lib/moved c.bin"), FR_OK);
    files["/lib/moved c.bin"] = files["/c.bin"];
    files.erase("/c.bin");
    ASSERT_EQ(f_rename(&v.fs, "/level0/level1", "/lib/level1 moved"), FR_OK);
    for (auto it = files.begin(); it != files.end();) {
        if (it->first.rfind("/level0/level1/", 0) == 0) {
            files["/lib/level1 moved/" + it->first.substr(15)] = it->second;
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    // Appending through a file opened in append mode.
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/README", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    unsigned bw;
    ASSERT_EQ(f_write(&f, "more\n", 5, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    files["/README"] += "more\n";
    ASSERT_EQ(f_setlabel(&v.fs, "Fern Drive"), FR_OK);
    save(v.disk.data, img.path);

    RunResult r = run("fsck.fat -n -V " + q(img.path));
    EXPECT_EQ(r.status, 0) << r.out;
    r = run("mlabel -s -i " + q(img.path) + " ::");
    EXPECT_NE(r.out.find("Volume label is FERN DRIVE"), std::string::npos) << r.out;
    r = run("mdir -/ -b -i " + q(img.path) + " ::");
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::string> listed, want;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        std::string line = r.out.substr(at, nl - at);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
        if (line.rfind("::", 0) == 0 && line.back() != '/') {
            listed.insert(line.substr(2));
        }
    }
    for (const auto &kv : files) {
        want.insert(kv.first);
    }
    EXPECT_EQ(listed, want);
    for (const auto &[path, content] : files) {
        TempFile out;
        r = run("mcopy -n -o -i " + q(img.path) + " " + q("::" + path) + " " + q(out.path));
        ASSERT_EQ(r.status, 0) << path << ": " << r.out;
        std::vector<uint8_t> got = load(out.path);
        EXPECT_EQ(std::string(got.begin(), got.end()), content) << path;
    }
    r = run("mtype -i " + q(img.path) + " ::/code.py");
    EXPECT_EQ(r.out, "print('replaced')\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatTools, ::testing::ValuesIn(layouts), [](const auto &info) { return std::string(info.param.name); });

// Volumes the module formats: the board's drive (partition 1 of a
// one-partition table), bare volumes of each type and cluster sizes given.
struct MkfsCase {
    const char *name;
    uint32_t sectors;
    uint8_t opt;
    uint32_t au;
    uint8_t part;
    uint8_t type;
};
const MkfsCase mkfs_cases[] = {
    {"board_drive", 257, FM_ANY, 0, 1, FS_FAT12},
    {"fat12_sfd", 2880, FM_FAT | FM_SFD, 0, 0, FS_FAT12},
    {"fat12_au4k", 8000, FM_FAT | FM_SFD, 4096, 0, FS_FAT12},
    {"fat16_sfd", 65536, FM_FAT | FM_SFD, 0, 0, FS_FAT16},
    {"fat16_partitioned", 40000, FM_FAT, 1024, 0, FS_FAT16},
    {"fat32_sfd", 81920, FM_FAT32 | FM_SFD, 0, 0, FS_FAT32},
    {"fat32_au2k", 300000, FM_FAT32 | FM_SFD, 2048, 0, FS_FAT32},
};

class FatMkfs : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(FatMkfs, FormatsCleanVolumes) {
    const MkfsCase &c = GetParam();
    RamDisk disk(c.sectors);
    if (c.part) {  // the board's synthetic table: one FAT16-typed partition from sector 1
        uint8_t *m = disk.data.data();
        m[446 + 4] = 0x06;
        m[454] = 1;
        uint32_t n = c.sectors - 1;
        memcpy(m + 458, &n, 4);
        m[510] = 0x55;
        m[511] = 0xAA;
    }
    FATFS fs{};
    fs.drv = &disk;
    fs.part = c.part;
    uint8_t work[1024];
    ASSERT_EQ(f_mkfs(&fs, c.opt, c.au, work, sizeof work), FR_OK);
    ASSERT_EQ(f_setlabel(&fs, "FERNDRIVE"), FR_OK);
    EXPECT_EQ(fs.fs_type, c.type);
    if (c.au) {
        EXPECT_EQ(fs.csize * 512u, c.au);
    }
    ASSERT_EQ(f_mkdir(&fs, "/.fseventsd"), FR_OK);
    ASSERT_EQ(write_file(&fs, "/.fseventsd/no_log", ""), FR_OK);
    ASSERT_EQ(write_file(&fs, "/.metadata_never_index", ""), FR_OK);
    ASSERT_EQ(write_file(&fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/lib"), FR_OK);
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, fs.n_fatent - 2 - 3 - (c.type == FS_FAT32 ? 1 : 0));  // two folders and code.py
    // The volume itself (past the partition table) goes to the tools.
    uint32_t base = fs.volbase;
    std::vector<uint8_t> vol(disk.data.begin() + base * 512, disk.data.end());
    TempFile img;
    save(vol, img.path);
    RunResult r = run("fsck.fat -n -V " + q(img.path));
    EXPECT_EQ(r.status, 0) << r.out;
    r = run("mlabel -s -i " + q(img.path) + " ::");
    EXPECT_NE(r.out.find("Volume label is FERNDRIVE"), std::string::npos) << r.out;
    r = run("mtype -i " + q(img.path) + " ::/code.py");
    EXPECT_EQ(r.out, "print(\"Hello World!\")\n");
    r = run("mdir -/ -b -a -i " + q(img.path) + " ::");
    EXPECT_NE(r.out.find("::/.fseventsd/no_log"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("::/.metadata_never_index"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("::/lib/"), std::string::npos) << r.out;
    // mtools writes into it, the module reads that back.
    r = run("mcopy -i " + q(img.path) + " /etc/hostname ::/lib/from_host.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    Vol back(load(img.path));
    ASSERT_EQ(back.mount(), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&back.fs, "/lib/from_host.txt", &got), FR_OK);
    std::vector<uint8_t> host = load("/etc/hostname");
    EXPECT_EQ(got, std::string(host.begin(), host.end()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FatMkfs, ::testing::ValuesIn(mkfs_cases), [](const auto &info) { return std::string(info.param.name); });

// FAT-only formatting refuses a layout FAT16 cannot hold (the binding then
// falls back to FAT32), and a cluster size that is not a power of two.
TEST(FatMkfsLimits, FatOnlyRefusesHugeVolumes) {
    RamDisk disk(70000);
    FATFS fs{};
    fs.drv = &disk;
    uint8_t work[512];
    EXPECT_EQ(f_mkfs(&fs, FM_FAT | FM_SFD, 512, work, sizeof work), FR_MKFS_ABORTED);
    EXPECT_EQ(f_mkfs(&fs, FM_FAT32 | FM_SFD, 512, work, sizeof work), FR_OK);
    EXPECT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.fs_type, FS_FAT32);
    EXPECT_EQ(f_mkfs(&fs, FM_FAT | FM_SFD, 1000, work, sizeof work), FR_INVALID_PARAMETER);
}

}  // namespace
