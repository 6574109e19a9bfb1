// The scripted workload of the power-cut tests and what may be found after
// a cut: the steps (each a few f_* calls on the volume), the files after
// each step, and the check of a volume mounted after a cut in a step:
// files the step does not touch read back exactly as last synced, a
// touched file is as before or after the step (or, for a file being
// written, a start of its new content), and fsck.fat reports only what a
// cut between two writes leaves behind: clusters no entry owns (lost, or
// past a file's end), FAT copies that differ, a stale free count, an
// orphaned long-name part, the label's two copies differing, or the two
// entries of a move in progress sharing one chain. Used by the sector-level
// cuts of lib/fat and the flash-level cuts of the board's drive.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/fat_tools.h"

namespace fattest {

using Files = std::map<std::string, std::string>;

struct Step {
    const char *what;
    std::function<FRESULT(FATFS *)> run;
    std::vector<std::string> touched;  // paths whose content the step changes
    bool in_place = false;             // overwrites bytes where they are: only the size is certain
    bool rewrites = false;             // empties the file first, so any start of the new content may show
};

inline FRESULT append(FATFS *fs, const char *path, const std::string &data, bool sync_each_kib) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_WRITE | FA_OPEN_APPEND);
    for (size_t at = 0; res == FR_OK && at < data.size(); at += 1024) {
        unsigned n = unsigned(std::min<size_t>(1024, data.size() - at)), bw;
        res = f_write(&f, data.data() + at, n, &bw);
        if (res == FR_OK && bw != n) {
            res = FR_DENIED;
        }
        if (res == FR_OK && sync_each_kib) {
            res = f_sync(&f);
        }
    }
    FRESULT c = f.fs ? f_close(&f) : FR_OK;
    return res != FR_OK ? res : c;
}

struct Workload {
    std::vector<Step> steps;
    std::vector<Files> states;  // states[i]: the files after step i - 1 (states[0]: before any)

    Workload() {
        Files s;
        s["/code.py"] = "print(\"Hello World!\")\n";
        s["/settings.toml"] = "";
        states.push_back(s);
        std::string data = pattern(5000, 1), more = pattern(3000, 2), log = pattern(4100, 3);
        auto add = [&](Step st, std::function<void(Files &)> change) {
            steps.push_back(std::move(st));
            change(s);
            states.push_back(s);
        };
        add({"create data.bin", [=](FATFS *fs) { return write_file(fs, "/data.bin", data); }, {"/data.bin"}},
            [&](Files &f) { f["/data.bin"] = data; });
        add({"append to data.bin", [=](FATFS *fs) { return append(fs, "/data.bin", more, false); }, {"/data.bin"}},
            [&](Files &f) { f["/data.bin"] += more; });
        add({"mkdir lib", [](FATFS *fs) { return f_mkdir(fs, "/lib"); }, {}}, [](Files &) {});
        for (int i = 0; i < 4; i++) {  // a log synced every KiB: each sync is a step's end
            std::string part = log.substr(i * 1025, 1025);
            add({"log", [=](FATFS *fs) { return append(fs, "/lib/log.txt", part, true); }, {"/lib/log.txt"}},
                [=](Files &f) { f["/lib/log.txt"] += part; });
        }
        add({"move data.bin", [](FATFS *fs) { return f_rename(fs, "/data.bin", "/lib/data moved.bin"); },
             {"/data.bin", "/lib/data moved.bin"}},
            [](Files &f) {
                f["/lib/data moved.bin"] = f["/data.bin"];
                f.erase("/data.bin");
            });
        std::string code = "import time\nprint('a new program')\n" + pattern(700, 4);
        add({"overwrite code.py", [=](FATFS *fs) { return write_file(fs, "/code.py", code); }, {"/code.py"}, false, true},
            [=](Files &f) { f["/code.py"] = code; });
        for (int i = 0; i < 18; i++) {  // the folder grows past its first cluster
            std::string name = "/lib/module number " + std::to_string(i) + ".py";
            std::string body = pattern(i * 50, 10 + i);
            add({"many files", [=](FATFS *fs) { return write_file(fs, name.c_str(), body); }, {name}},
                [=](Files &f) { f[name] = body; });
        }
        add({"remove data moved", [](FATFS *fs) { return f_unlink(fs, "/lib/data moved.bin"); }, {"/lib/data moved.bin"}},
            [](Files &f) { f.erase("/lib/data moved.bin"); });
        std::string fresh = pattern(2600, 5);
        add({"write new.py", [=](FATFS *fs) { return write_file(fs, "/new.py", fresh); }, {"/new.py"}},
            [=](Files &f) { f["/new.py"] = fresh; });
        add({"replace code.py", [](FATFS *fs) { return f_rename(fs, "/new.py", "/code.py"); }, {"/new.py", "/code.py"}},
            [](Files &f) {
                f["/code.py"] = f["/new.py"];
                f.erase("/new.py");
            });
        add({"label", [](FATFS *fs) { return f_setlabel(fs, "CUTTEST"); }, {}}, [](Files &) {});
        add({"truncate log",
             [](FATFS *fs) {
                 FIL f;
                 FRESULT res = f_open(fs, &f, "/lib/log.txt", FA_READ | FA_WRITE);
                 if (res == FR_OK) {
                     res = f_lseek(&f, 100);
                 }
                 if (res == FR_OK) {
                     res = f_truncate(&f);
                 }
                 FRESULT c = f.fs ? f_close(&f) : FR_OK;
                 return res != FR_OK ? res : c;
             },
             {"/lib/log.txt"}},
            [](Files &f) { f["/lib/log.txt"].resize(100); });
        std::string patch = pattern(2000, 6);
        add({"overwrite in place",
             [=](FATFS *fs) {
                 FIL f;
                 FRESULT res = f_open(fs, &f, "/code.py", FA_READ | FA_WRITE);
                 unsigned bw;
                 if (res == FR_OK) {
                     res = f_lseek(&f, 1000);
                 }
                 if (res == FR_OK) {
                     res = f_write(&f, patch.data(), unsigned(patch.size()), &bw);
                 }
                 FRESULT c = f.fs ? f_close(&f) : FR_OK;
                 return res != FR_OK ? res : c;
             },
             {"/code.py"},
             true},
            [=](Files &f) {
                std::string &c = f["/code.py"];
                c.resize(std::max<size_t>(c.size(), 3000));
                c.replace(1000, 2000, patch);
            });
        add({"rmdir deep", [](FATFS *fs) {
                 FRESULT res = f_mkdir(fs, "/lib/deep");
                 return res == FR_OK ? f_unlink(fs, "/lib/deep") : res;
             }, {}},
            [](Files &) {});
    }
};

inline bool allowed_fsck_line(const std::string &line) {
    static const char *const allowed[] = {
        "fsck.fat ", "Starting check", "Starting verification", "Leaving filesystem unchanged", "files, ",
        // clusters no entry owns
        "Reclaimed ", "unused cluster", "Free cluster summary", "orphaned", "Orphaned", "Delete", "Truncating file",
        "cluster chain length is", "File size is", "FATs differ", "Using first FAT", "share clusters", "Truncating second",
        "Auto-deleting", "Volume label", "Auto-copying volume label", "Checking", "free cluster", "Leaving", "bytes", "Clusters",
    };
    if (line.empty() || line.find_first_not_of(' ') == std::string::npos) {
        return true;
    }
    for (const char *a : allowed) {
        if (line.find(a) != std::string::npos) {
            return true;
        }
    }
    return line[0] == '/' || line.rfind("  /", 0) == 0;  // the path a finding is about
}

// Checks the volume `after` mounted after a cut in step `step` (its bytes
// are `image`; `where` names the cut in messages) and adds fsck.fat's
// findings to *findings. Fails the test fatally on anything a cut may not
// leave.
inline void check_after_cut(FATFS *after, const std::vector<uint8_t> &image, const Workload &w, size_t step,
                            const std::string &where, std::set<std::string> *findings) {
    const Step &st = w.steps[step];
    const Files &before = w.states[step], &done = w.states[step + 1];
    std::set<std::string> paths;
    for (const auto &kv : before) {
        paths.insert(kv.first);
    }
    for (const auto &kv : done) {
        paths.insert(kv.first);
    }
    for (const std::string &p : paths) {
        std::string got;
        FRESULT res = read_file(after, p.c_str(), &got);
        bool touched = std::find(st.touched.begin(), st.touched.end(), p) != st.touched.end();
        auto b = before.find(p), d = done.find(p);
        if (!touched) {
            ASSERT_EQ(res, FR_OK) << p << " lost at " << where << " in " << st.what;
            ASSERT_EQ(got, b->second) << p << " changed at " << where << " in " << st.what;
            continue;
        }
        bool as_before = b == before.end() ? res == FR_NO_FILE
                                           : res == FR_OK && (st.in_place ? got.size() == b->second.size() : got == b->second);
        bool as_done = d == done.end() ? res == FR_NO_FILE
                                       : res == FR_OK && (st.in_place ? got.size() == d->second.size() : got == d->second);
        // Written but not yet all synced: a start of the new content that
        // keeps whatever was synced before (unless the step empties the
        // file first).
        bool partial = res == FR_OK && !st.in_place && d != done.end() && d->second.compare(0, got.size(), got) == 0 &&
                       (b == before.end() || st.rewrites || got.compare(0, b->second.size(), b->second) == 0);
        ASSERT_TRUE(as_before || as_done || partial)
            << p << " at " << where << " in " << st.what << ": result " << res << ", " << got.size() << " bytes";
    }
    RunResult r = fsck(image);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(allowed_fsck_line(line)) << where << " in " << st.what << ":\n" << r.out;
        if (r.status != 0 && line[0] != '/' && line.find("fsck.fat ") == std::string::npos &&
            line.find("Starting") == std::string::npos && line.find("files, ") == std::string::npos) {
            findings->insert(line);
        }
    }
}

}  // namespace fattest
