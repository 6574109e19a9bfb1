// lib/fat against a host directory: random sequences of file operations
// (open modes, writes, seeks past the end, truncation by reopening, rename,
// mkdir, remove) run on a volume and on a folder of the host, with the
// module's results checked against what the rules say. After each batch
// the two trees must be equal and fsck.fat must find nothing; small volumes
// run full, so short writes are part of the run. FAT_MODEL_SEED=N in the
// environment runs another sequence.
#include "tests/unit/fat_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace fattest;
namespace fsys = std::filesystem;

namespace {

const char *const dir_names[] = {"d1", "Long Directory Name", "ünï dir"};
// No two names differ only in case, since FAT would take them for one entry while a case-sensitive
// host keeps two.
const char *const file_names[] = {"a.txt", "B.TXT", "Mixed Case.py", "a very long file name that needs several entries.bin",
                                  "日本.txt", "x", "settings.toml"};

// The host folder is the model's only record of what the volume should hold. A changing operation
// runs on the volume first, works out the expected result from the still unchanged host tree, and
// only then makes the same change there.
struct Model {
    fsys::path root;
    std::mt19937 rng;
    Vol *v;
    int short_writes = 0;

    // Paths here are volume paths starting with "/". The slash has to go, because root / "/a"
    // would throw root away and yield "/a" on the host.
    std::string host(const std::string &p) const { return (root / p.substr(1)).string(); }
    bool is_file(const std::string &p) const { return fsys::is_regular_file(host(p)); }
    bool is_dir(const std::string &p) const { return p == "/" || fsys::is_directory(host(p)); }
    bool exists(const std::string &p) const { return fsys::exists(host(p)); }
    std::string slurp(const std::string &p) const {
        std::vector<uint8_t> d = load(host(p));
        return std::string(d.begin(), d.end());
    }
    void spit(const std::string &p, const std::string &s) const { save(std::vector<uint8_t>(s.begin(), s.end()), host(p)); }

    unsigned pick(unsigned n) { return unsigned(rng() % n); }
    std::vector<std::string> dirs() const {
        std::vector<std::string> out = {"/"};
        for (auto &e : fsys::recursive_directory_iterator(root)) {
            if (e.is_directory()) {
                out.push_back("/" + fsys::relative(e.path(), root).string());
            }
        }
        // The iterator's order is unspecified; without the sort one seed could pick different
        // paths on another host.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string join(const std::string &dir, const std::string &name) const { return dir == "/" ? "/" + name : dir + "/" + name; }
    std::string any_path() {
        std::vector<std::string> ds = dirs();
        const std::string &d = ds[pick(unsigned(ds.size()))];
        // A quarter of the paths carry a directory name whatever the operation, so files and
        // directories come to clash on the same names.
        if (pick(4) == 0) {
            return join(d, dir_names[pick(3)]);
        }
        return join(d, file_names[pick(7)]);
    }

    void op_write() {
        std::string p = any_path();
        static const struct {
            const char *name;
            uint8_t mode;
        } modes[] = {{"w", FA_WRITE | FA_CREATE_ALWAYS}, {"w+", FA_READ | FA_WRITE | FA_CREATE_ALWAYS}, {"a", FA_WRITE | FA_OPEN_APPEND},
                     {"r+", FA_READ | FA_WRITE},        {"x", FA_WRITE | FA_CREATE_NEW}};
        const auto &m = modes[pick(5)];
        std::string mode = m.name;
        bool parent_ok = is_dir(fsys::path(p).parent_path().string());
        FIL f;
        FRESULT res = f_open(&v->fs, &f, p.c_str(), m.mode);
        FRESULT want;
        if (!parent_ok) {
            want = FR_NO_PATH;
        } else if (is_dir(p)) {
            want = mode == "x" ? FR_EXIST : mode == "r+" ? FR_NO_FILE : FR_DENIED;
        } else if (exists(p)) {
            want = mode == "x" ? FR_EXIST : FR_OK;
        } else {
            want = mode == "r+" ? FR_NO_FILE : FR_OK;
        }
        // Accepted only for a missing file, because an existing one needs no new entry. Nothing
        // was created, so the host stays as it is.
        if (res == FR_DENIED && want == FR_OK && !exists(p)) {
            return;  // no room for the entry itself
        }
        ASSERT_EQ(res, want) << mode << " " << p;
        if (res != FR_OK) {
            return;
        }
        std::string content = exists(p) && mode != "w" && mode != "w+" ? slurp(p) : "";
        uint32_t pos = mode == "a" ? uint32_t(content.size()) : 0;
        for (unsigned k = 0, n = 1 + pick(3); k < n; k++) {
            if (pick(3) == 0) {
                // Up to 2999 bytes past the end: 1000 bytes of content give 0 to 3999.
                pos = uint32_t(pick(unsigned(content.size()) + 3000));
                ASSERT_EQ(f_lseek(&f, pos), FR_OK);
            }
            std::string data = pattern(pick(4000), unsigned(rng()));
            unsigned bw;
            // A full volume shows up as FR_OK with bw below the request, so the model goes on with
            // the bytes really written.
            ASSERT_EQ(f_write(&f, data.data(), unsigned(data.size()), &bw), FR_OK);
            if (bw < data.size()) {
                short_writes++;
            }
            // With bw 0 after a seek past the end, the gap is added only when the module's own
            // size has grown. For 100 bytes, pos 300 and bw 50, content grows to 300 with zeros,
            // then to 350, and bytes 300 to 349 are replaced.
            if (bw > 0 || f_size(&f) > content.size()) {
                if (pos > content.size()) {
                    content.resize(pos, '\0');  // the gap reads as zeros
                }
                if (content.size() < pos + bw) {
                    content.resize(pos + bw);
                }
                content.replace(pos, bw, data, 0, bw);
            }
            pos += bw;
            ASSERT_EQ(f_size(&f), content.size()) << p;
            ASSERT_EQ(f_tell(&f), pos);
        }
        ASSERT_EQ(f_close(&f), FR_OK);
        spit(p, content);
    }

    void op_mkdir() {
        std::vector<std::string> ds = dirs();
        std::string p = join(ds[pick(unsigned(ds.size()))], dir_names[pick(3)]);
        FRESULT res = f_mkdir(&v->fs, p.c_str());
        // The parent comes from dirs() and so exists. A file of that name also gives FR_EXIST;
        // FR_DENIED stands for a full volume and leaves the host alone.
        if (exists(p)) {
            ASSERT_EQ(res, FR_EXIST) << p;
        } else if (res != FR_DENIED) {
            ASSERT_EQ(res, FR_OK) << p;
            fsys::create_directory(host(p));
        }
    }

    void op_remove() {
        std::string p = any_path();
        FRESULT res = f_unlink(&v->fs, p.c_str());
        if (!exists(p)) {
            ASSERT_TRUE(res == FR_NO_FILE || res == FR_NO_PATH) << p << " " << res;
        } else if (is_dir(p) && !fsys::is_empty(host(p))) {
            ASSERT_EQ(res, FR_DENIED) << p;
        } else {
            ASSERT_EQ(res, FR_OK) << p;
            fsys::remove(host(p));
        }
    }

    void op_rename() {
        std::string a = any_path(), b = any_path();
        FRESULT res = f_rename(&v->fs, a.c_str(), b.c_str());
        bool b_parent = is_dir(fsys::path(b).parent_path().string());
        // The added slashes keep "/d1" from matching "/d1x", while "/d1/x" does count as inside.
        // This is also true for a == b, so that case is tested before it.
        bool into_itself = is_dir(a) && (b + "/").rfind(a + "/", 0) == 0;
        FRESULT want;
        if (!exists(a)) {
            want = is_dir(fsys::path(a).parent_path().string()) ? FR_NO_FILE : FR_NO_PATH;
        } else if (!b_parent) {
            want = FR_NO_PATH;
        } else if (a == b) {
            want = FR_OK;
        } else if (into_itself) {
            want = FR_INVALID_NAME;
        } else if (exists(b)) {
            // Only a file may replace a file. A POSIX host would also let a directory replace an
            // empty one, but the host rename runs only after FR_OK, so this difference never gets
            // there.
            want = is_file(a) && is_file(b) ? FR_OK : FR_EXIST;
        } else {
            want = FR_OK;
        }
        if (res == FR_DENIED && want == FR_OK) {
            return;  // no room for the new entry
        }
        ASSERT_EQ(res, want) << a << " -> " << b;
        if (res == FR_OK && a != b) {
            fsys::rename(host(a), host(b));
        }
    }

    void op_read() {
        std::string p = any_path();
        std::string got;
        FRESULT res = read_file(&v->fs, p.c_str(), &got);
        if (is_file(p)) {
            ASSERT_EQ(res, FR_OK) << p;
            ASSERT_EQ(got, slurp(p)) << p;
        } else {
            ASSERT_NE(res, FR_OK) << p;
        }
    }

    // The volume's tree equals the host's, names, kinds and contents.
    void compare(const std::string &dir) {
        std::set<std::string> want, got;
        for (auto &e : fsys::directory_iterator(host(dir))) {
            // The slash puts the kind into the name, so a file where a directory should be also
            // makes the sets differ.
            want.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
        }
        FF_DIR d;
        ASSERT_EQ(f_opendir(&v->fs, &d, dir.c_str()), FR_OK) << dir;
        // Shared by all levels of the recursion, which works because the listing is closed and its
        // names copied into got before compare calls itself.
        static FILINFO fi;
        while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
            got.insert(std::string(fi.fname) + (fi.fattrib & AM_DIR ? "/" : ""));
        }
        ASSERT_EQ(f_closedir(&d), FR_OK);
        ASSERT_EQ(got, want) << dir;
        for (const std::string &n : want) {
            std::string p = join(dir, n.back() == '/' ? n.substr(0, n.size() - 1) : n);
            if (n.back() == '/') {
                compare(p);
            } else {
                std::string c;
                ASSERT_EQ(read_file(&v->fs, p.c_str(), &c), FR_OK) << p;
                ASSERT_EQ(c, slurp(p)) << p;
            }
        }
    }
};

struct ModelCase {
    const char *name;
    uint32_t sectors;
    uint8_t opt;
};
const ModelCase model_cases[] = {
    {"fat12_small", 400, FM_FAT | FM_SFD},
    {"fat16", 16384, FM_FAT | FM_SFD},
    {"fat32", 67000, FM_FAT32 | FM_SFD},
};

class FatModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FatModel, RandomOperationsAgreeWithAHostFolder) {
    const ModelCase &c = GetParam();
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/fatmodelXXXXXX";
    Model m;
    m.root = mkdtemp(tmpl);
    // Without the variable each volume size has its own fixed sequence, so a failure can be
    // repeated.
    m.rng.seed(c.sectors + (getenv("FAT_MODEL_SEED") ? unsigned(atoi(getenv("FAT_MODEL_SEED"))) : 0u));
    auto vol = std::make_unique<Vol>(std::vector<uint8_t>(c.sectors * 512, 0));
    uint8_t work[4096];
    ASSERT_EQ(f_mkfs(&vol->fs, c.opt, 0, work, sizeof work), FR_OK);
    m.v = vol.get();
    // An ASSERT inside Model returns only from that method, so both loops have to ask for the
    // failure themselves.
    for (int batch = 0; batch < 12 && !HasFatalFailure(); batch++) {
        for (int i = 0; i < 30 && !HasFatalFailure(); i++) {
            switch (m.pick(10)) {
                case 0: case 1: case 2: case 3: m.op_write(); break;
                case 4: m.op_mkdir(); break;
                case 5: case 6: m.op_remove(); break;
                case 7: case 8: m.op_rename(); break;
                default: m.op_read(); break;
            }
        }
        if (HasFatalFailure()) {
            break;
        }
        // After batches 2, 5, 8 and 11 the volume is rebuilt from the drive's bytes alone, so
        // state that lived only in memory would show up as a difference. The move destroys the old
        // Vol, and m.v has to follow before its next use.
        if (batch % 3 == 2) {  // a fresh mount sees the same
            auto again = std::make_unique<Vol>(vol->disk.data);
            ASSERT_EQ(again->mount(), FR_OK);
            vol = std::move(again);
            m.v = vol.get();
        }
        m.compare("/");
        RunResult r = fsck(vol->disk.data);
        ASSERT_EQ(r.status, 0) << "batch " << batch << "\n" << r.out;
    }
    if (c.sectors < 1000) {
        EXPECT_GT(m.short_writes, 0) << "the small volume never ran full";
    }
    fsys::remove_all(m.root);
}

// gtest allows only letters, digits and underscores in these names, which also have to differ.
INSTANTIATE_TEST_SUITE_P(Volumes, FatModel, ::testing::ValuesIn(model_cases), [](const auto &info) { return std::string(info.param.name); });

}  // namespace
