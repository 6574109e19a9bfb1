// The VFS and the FAT binding below Python: path lookup and its
// normalisation, the write arbitration between the USB host and Python
// (flags, locks and the EROFS they give), the lock limit, FAT time stamps
// from hostile entries and out-of-range times, and the mode parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/portfile.h"
#include "py/state.h"
#include "py/stream.h"
#include "extmod/vfs_os.h"
#include "tests/fuzz/vfs_exercise.h"
#include "tests/unit/support/run_source.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

namespace {

void outside() { ADD_FAILURE() << "an access outside the drive"; }

// A formatted volume over memory, set up as the board's built-in one is,
// with its mount record at point.
struct RamVolume {
    vfs_exercise::Drive d;
    fs_user_mount_t &vfs = d.vfs;
    ox_vfs_mount_t &mount = d.mount;

    RamVolume(const char *point, size_t blocks) {
        d.data.assign(blocks * 512, 0);
        vfs_exercise::attach(&d, outside);
        uint8_t work[512];
        EXPECT_EQ(f_mkfs(&vfs.fatfs, FM_ANY | FM_SFD, 0, work, sizeof work), FR_OK);
        mount = {point, strlen(point), OX_OBJ_FROM_PTR(&vfs), nullptr};
    }
};

class VfsTest : public ::testing::Test {
   protected:
    RamVolume root{"/", 400};
    RamVolume sd{"/sd", 200};
    ox_obj_t globals = OX_OBJ_NULL;

    void SetUp() override {
        oxtest::vm_start(256 * 1024);
        root.mount.next = nullptr;
        sd.mount.next = &root.mount;
        OX_STATE_VM(vfs_mount_table) = &sd.mount;
        OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
        OX_STATE_VM(cwd_path) = "/";
        ox_port_file_register(&ox_vfs_port_file);
        globals = ox_obj_new_dict(0);
        ASSERT_EQ(f_mkdir(&root.vfs.fatfs, "/sd"), FR_OK);
    }
    void TearDown() override {
        ox_port_file_register(nullptr);
        oxtest::vm_stop();
    }

    // "" when src runs, else "Type: message" of its exception.
    std::string exec(const std::string &src) { return oxtest::exec_source(globals, src); }
    // The errno of the OSError that src raises, 0 when it raises none.
    int errno_of(const std::string &src) {
        std::string out = exec("try:\n    " + src + "\n    e = 0\nexcept OSError as x:\n    e = x.errno\n");
        EXPECT_EQ(out, "");
        ox_obj_t e = oxtest::global_value(globals, "e");
        return e == OX_OBJ_NULL ? -1 : int(ox_obj_get_int(e));
    }
};

// ---- Lookup ------------------------------------------------------------------------------

TEST_F(VfsTest, LookupNormalisesAbsolutePathsBeforeMatchingMounts) {
    struct Case {
        const char *path;
        const ox_vfs_mount_t *mount;  // null: the virtual root
        const char *inside;
    } cases[] = {
        {"/sd/x", &sd.mount, "/x"},
        {"//sd/x", &sd.mount, "/x"},
        {"/./sd/x", &sd.mount, "/x"},
        {"/sd/./y/../x", &sd.mount, "/x"},
        {"\\sd\\x", &sd.mount, "/x"},
        {"/sd", &sd.mount, "/"},
        {"/sd/", &sd.mount, "/"},
        {"/sd/x/", &sd.mount, "/x/"},
        {"/sdx", &root.mount, "/sdx"},
        {"/sd/../x", &root.mount, "/x"},
        {"/../../sd/x", &sd.mount, "/x"},
        {"/lib/x.py", &root.mount, "/lib/x.py"},
        {"/", nullptr, "/"},
        {"//.//", nullptr, "/"},
        {"sd/x", &sd.mount, "/x"},  // relative while the virtual root is current
    };
    for (const Case &c : cases) {
        const char *inside = nullptr;
        ox_vfs_mount_t *got = ox_vfs_lookup_path(c.path, &inside);
        EXPECT_EQ(got, c.mount) << c.path;
        EXPECT_STREQ(inside, c.inside) << c.path;
    }
    // With a current mount a relative path goes to it unchanged.
    OX_STATE_VM(vfs_cur) = &sd.mount;
    const char *inside = nullptr;
    EXPECT_EQ(ox_vfs_lookup_path("a/./b", &inside), &sd.mount);
    EXPECT_STREQ(inside, "a/./b");
    // Without a root mount, paths outside the mounts name nothing.
    sd.mount.next = nullptr;
    EXPECT_EQ(ox_vfs_lookup_path("/other", &inside), OX_VFS_NONE);
}

TEST_F(VfsTest, AbspathJoinsAndNormalises) {
    OX_STATE_VM(cwd_path) = "/lib/sub";
    EXPECT_STREQ(common_hal_os_path_abspath("x"), "/lib/sub/x");
    EXPECT_STREQ(common_hal_os_path_abspath("../x"), "/lib/x");
    EXPECT_STREQ(common_hal_os_path_abspath("../../../x"), "/x");
    EXPECT_STREQ(common_hal_os_path_abspath("./a//b/"), "/lib/sub/a/b");
    EXPECT_STREQ(common_hal_os_path_abspath("/abs/./x"), "/abs/x");
    EXPECT_STREQ(common_hal_os_path_abspath(".."), "/lib");
    OX_STATE_VM(cwd_path) = nullptr;
    EXPECT_STREQ(common_hal_os_path_abspath("x"), "/x");
    EXPECT_STREQ(OX_STATE_VM(cwd_path), "/");
}

TEST_F(VfsTest, AbspathWithoutMemoryRaisesNeverGivesNull) {
    std::string long_path(300, 'a');
    ox_obj_t exc = oxtest::catch_raise([&] {
        // Fill the heap with a chain the collector keeps, then ask for a
        // path longer than what is left.
        void *volatile head = nullptr;
        for (;;) {
            void **p = static_cast<void **>(m_malloc_maybe(64));
            if (p == nullptr) {
                break;
            }
            p[0] = head;
            head = p;
        }
        (void)common_hal_os_path_abspath(long_path.c_str());
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc).rfind("MemoryError", 0), 0u);
}

TEST_F(VfsTest, ImportSeesFilesOfEveryMount) {
    ASSERT_EQ(exec("open('/sd/mod_sd.py', 'w').write('V = 5\\n')\nos = __import__('os')\nos.mkdir('/lib')\n"
                   "f = open('/lib/mod_lib.py', 'w')\nf.write('W = 6\\n')\nf.close()\n"),
              "");
    EXPECT_EQ(ox_vfs_import_stat("/sd/mod_sd.py"), OX_IMPORT_STAT_FILE);
    EXPECT_EQ(ox_vfs_import_stat("/lib"), OX_IMPORT_STAT_DIR);
    EXPECT_EQ(ox_vfs_import_stat("/"), OX_IMPORT_STAT_NO_EXIST);
    EXPECT_EQ(ox_vfs_import_stat("/nothing.py"), OX_IMPORT_STAT_NO_EXIST);
    ASSERT_EQ(exec("import sys\nsys.path.append('/lib')\nimport mod_lib\nW = mod_lib.W\n"), "");
    EXPECT_EQ(oxtest::global_repr(globals, "W"), "6");
}

// ---- Write access ------------------------------------------------------------------------

TEST_F(VfsTest, ArbitrationFollowsTheFlagTable) {
    constexpr uint16_t U = OX_BLOCKDEV_FLAG_USB_WRITABLE, C = OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED,
                       I = OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    struct Case {
        uint16_t flags;
        bool python, usb;
    } cases[] = {
        {0, true, true},     {U, true, true},         {C, true, false},     {U | C, false, true},
        {I, true, true},     {U | I, true, true},     {C | I, true, true},  {U | C | I, true, true},
    };
    for (const Case &c : cases) {
        // Flags outside U, C and I do not count.
        for (uint16_t other : {uint16_t(0), uint16_t(OX_BLOCKDEV_FLAG_LOCKED | OX_BLOCKDEV_FLAG_NATIVE)}) {
            root.vfs.blockdev.flags = uint16_t(c.flags | other);
            EXPECT_EQ(filesystem_is_writable_by_python(&root.vfs), c.python) << c.flags;
            EXPECT_EQ(filesystem_is_writable_by_usb(&root.vfs), c.usb) << c.flags;
        }
    }
}

// What Python may do for each state of the volume: the host owns it (U+C),
// Python owns it (C), both may write (no C), the supervisor writes
// although the host owns it (U+C+I); and with the host holding the drive's
// lock.
TEST_F(VfsTest, ErofsAndLockMatrix) {
    ASSERT_EQ(exec("f = open('/f.txt', 'w')\nf.write('x')\nf.close()\n"), "");
    const uint16_t base = root.vfs.blockdev.flags;
    constexpr uint16_t U = OX_BLOCKDEV_FLAG_USB_WRITABLE, C = OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED,
                       I = OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    const char *ops[] = {
        "open('/f.txt', 'a').close()",   "open('/new.txt', 'w').close()",
        "__import__('os').mkdir('/d')",  "__import__('os').utime('/f.txt', (0, 315532800))",
        "__import__('os').rename('/f.txt', '/g.txt'); __import__('os').rename('/g.txt', '/f.txt')",
    };
    struct Case {
        uint16_t flags;
        bool usb_holds_lock;
        int want;  // errno of each write, 0: it works
    } cases[] = {
        {U | C, false, OX_EROFS}, {C, false, 0},        {0, false, 0},        {U, false, 0},
        {U | C | I, false, 0},    {C, true, OX_EROFS},  {U | C, true, OX_EROFS},
    };
    for (const Case &c : cases) {
        root.vfs.blockdev.flags = uint16_t(base | c.flags);
        if (c.usb_holds_lock) {
            ASSERT_TRUE(blockdev_lock(&root.vfs));
        }
        for (const char *op : ops) {
            // A held lock stops only the file opens that take it (on a C
            // volume); paths calls check the flags alone.
            bool takes_lock = strncmp(op, "open", 4) == 0;
            int want = c.want;
            if (c.usb_holds_lock && !takes_lock && filesystem_is_writable_by_python(&root.vfs)) {
                want = 0;
            }
            EXPECT_EQ(errno_of(op), want) << op << " flags " << c.flags << " lock " << c.usb_holds_lock;
            (void)errno_of("__import__('os').rmdir('/d')");
            (void)errno_of("__import__('os').remove('/new.txt')");
        }
        // Reading always works.
        EXPECT_EQ(errno_of("open('/f.txt').read()"), 0);
        if (c.usb_holds_lock) {
            blockdev_unlock(&root.vfs);
        }
        EXPECT_EQ(root.vfs.lock_count, 0);
    }
}

TEST_F(VfsTest, PythonWritersHoldTheLockAndTheUsbSideWaits) {
    root.vfs.blockdev.flags |= OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    ASSERT_EQ(exec("f1 = open('/a.txt', 'w')\nf2 = open('/b.txt', 'w')\n"), "");
    EXPECT_EQ(root.vfs.lock_count, 2);
    EXPECT_FALSE(blockdev_lock(&root.vfs));
    ASSERT_EQ(exec("f1.close()\n"), "");
    EXPECT_FALSE(blockdev_lock(&root.vfs));
    ASSERT_EQ(exec("f2.close()\nf2.close()\n"), "");
    EXPECT_EQ(root.vfs.lock_count, 0);
    EXPECT_TRUE(blockdev_lock(&root.vfs));
    blockdev_unlock(&root.vfs);
}

TEST_F(VfsTest, UnlockLeavesTheSupervisorsIgnoreFlag) {
    filesystem_set_ignore_write_protection(&root.vfs, true);
    ASSERT_TRUE(filesystem_lock(&root.vfs));
    filesystem_unlock(&root.vfs);
    EXPECT_TRUE(root.vfs.blockdev.flags & OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
    EXPECT_FALSE(root.vfs.blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED);
    // And a lock never sets it either.
    filesystem_set_ignore_write_protection(&root.vfs, false);
    ASSERT_TRUE(filesystem_lock(&root.vfs));
    EXPECT_FALSE(root.vfs.blockdev.flags & OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
    filesystem_unlock(&root.vfs);
    // An unlock without a lock changes nothing.
    filesystem_unlock(&root.vfs);
    EXPECT_EQ(root.vfs.lock_count, 0);
}

TEST_F(VfsTest, TheLockCountStopsAtItsLimit) {
    root.vfs.blockdev.flags |= OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    root.vfs.lock_count = FILESYSTEM_LOCK_MAX - 1;
    root.vfs.blockdev.flags |= OX_BLOCKDEV_FLAG_LOCKED;
    ASSERT_EQ(exec("f = open('/a.txt', 'w')\n"), "");
    EXPECT_EQ(root.vfs.lock_count, FILESYSTEM_LOCK_MAX);
    EXPECT_FALSE(filesystem_lock(&root.vfs));
    EXPECT_EQ(errno_of("open('/b.txt', 'w')"), OX_EMFILE);
    EXPECT_EQ(root.vfs.lock_count, FILESYSTEM_LOCK_MAX);
    EXPECT_TRUE(root.vfs.blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED);
    ASSERT_EQ(exec("f.close()\n"), "");
    EXPECT_EQ(root.vfs.lock_count, FILESYSTEM_LOCK_MAX - 1);
    root.vfs.lock_count = 0;
}

TEST_F(VfsTest, RemountRefusalsNameWhoHoldsTheDrive) {
    ASSERT_EQ(exec("import storage\n"), "");
    ASSERT_TRUE(blockdev_lock(&root.vfs));
    EXPECT_EQ(exec("storage.remount('/', False)"), "RuntimeError: Cannot remount path when visible via USB.");
    blockdev_unlock(&root.vfs);
    root.vfs.blockdev.flags |= OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    ASSERT_EQ(exec("f = open('/a.txt', 'w')\n"), "");
    EXPECT_EQ(exec("storage.remount('/', False)"), "RuntimeError: File write in progress");
    ASSERT_EQ(exec("f.close()\nstorage.remount('/', True)\n"), "");
    EXPECT_FALSE(filesystem_is_writable_by_python(&root.vfs));
    ASSERT_EQ(exec("storage.remount('/', readonly=False, disable_concurrent_write_protection=True)\n"), "");
    EXPECT_FALSE(root.vfs.blockdev.flags & OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
    EXPECT_EQ(errno_of("storage.remount('/sd/x')"), OX_EINVAL);
}

TEST_F(VfsTest, TheBuiltInVolumesCannotBeUnmounted) {
    // Records outside the heap serve every run: no program unmounts them
    // (programs' own mounts go by path or object, tests/py/files/mounts.py).
    ASSERT_EQ(exec("import storage\n"), "");
    EXPECT_EQ(errno_of("storage.umount('/')"), OX_EPERM);
    EXPECT_EQ(errno_of("storage.umount(storage.getmount('/'))"), OX_EPERM);
    EXPECT_EQ(OX_STATE_VM(vfs_mount_table), &sd.mount);
    EXPECT_EQ(errno_of("storage.umount('/sd')"), OX_EPERM);
}

// ---- Time stamps -----------------------------------------------------------------------------

TEST_F(VfsTest, ImpossibleDatesOnTheDriveReadAs1980) {
    ASSERT_EQ(exec("open('/t.txt', 'w').close()\n"), "");
    // The entry's modification date, as a host might write it.
    FILINFO fno;
    ASSERT_EQ(f_stat(&root.vfs.fatfs, "/t.txt", &fno), FR_OK);
    const uint16_t dates[] = {
        uint16_t(44 << 9 | 0 << 5 | 10),   // month 0
        uint16_t(44 << 9 | 13 << 5 | 10),  // month 13
        uint16_t(44 << 9 | 15 << 5 | 31),  // month 15
        uint16_t(44 << 9 | 6 << 5 | 0),    // day 0
    };
    for (uint16_t date : dates) {
        fno.fdate = date;
        fno.ftime = 0;
        ASSERT_EQ(f_utime(&root.vfs.fatfs, "/t.txt", &fno), FR_OK);
        ASSERT_EQ(exec("s = __import__('os').stat('/t.txt')[8]\n"), "");
        EXPECT_EQ(oxtest::global_repr(globals, "s"), "315532800") << date;
    }
}

TEST_F(VfsTest, TimesOutsideTheFatRangeClampWithoutSpilling) {
    struct Case {
        uint64_t seconds;
        unsigned year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1980, 1, 1, 0, 0, 0},
        {315532799, 1980, 1, 1, 0, 0, 0},
        {315532800, 1980, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},
        {1700000001, 2023, 11, 14, 22, 13, 20},
        {4102444800ull + 86400 * 59, 2100, 2, 29, 0, 0, 0},  // the board's calendar keeps 2100 a leap year
        {UINT64_MAX, 2107, 12, 31, 23, 59, 58},
    };
    for (const Case &c : cases) {
        uint32_t stamp = fattime_from_seconds(c.seconds);
        fat_datetime_t t = fat_time_unpack(stamp);
        EXPECT_EQ(t.year, c.year) << c.seconds;
        EXPECT_EQ(t.month, c.month) << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.minute) << c.seconds;
        EXPECT_EQ(t.second, c.second) << c.seconds;
        if (c.seconds >= 315532800 && c.seconds < 4102444800ull) {
            EXPECT_EQ(fat_vfs_seconds_from_fattime(uint16_t(stamp >> 16), uint16_t(stamp)), c.seconds & ~uint64_t(1));
        }
    }
    // The override stands in for the clock while it is set.
    override_fattime(fattime_from_seconds(1234567890));
    ASSERT_EQ(exec("open('/o.txt', 'w').close()\ns = __import__('os').stat('/o.txt')[8]\n"), "");
    override_fattime(0);
    EXPECT_EQ(oxtest::global_repr(globals, "s"), "1234567890");
}

// ---- Modes ---------------------------------------------------------------------------------------

TEST(VfsMode, ParsedFlags) {
    struct Case {
        const char *mode;
        uint8_t flags;
        bool text;
    } cases[] = {
        {"r", FA_READ, true},
        {"rb", FA_READ, false},
        {"w", FA_WRITE | FA_CREATE_ALWAYS, true},
        {"x", FA_WRITE | FA_CREATE_NEW, true},
        {"a", FA_WRITE | FA_OPEN_APPEND, true},
        {"r+", FA_READ | FA_WRITE, true},
        {"w+b", FA_READ | FA_WRITE | FA_CREATE_ALWAYS, false},
        {"ta+", FA_READ | FA_WRITE | FA_OPEN_APPEND, true},
    };
    for (const Case &c : cases) {
        fat_vfs_mode_t m;
        ASSERT_TRUE(fat_vfs_parse_mode(c.mode, strlen(c.mode), &m)) << c.mode;
        EXPECT_EQ(m.flags, c.flags) << c.mode;
        EXPECT_EQ(m.text, c.text) << c.mode;
    }
    for (const char *bad : {"", "rw", "r++", "bt", "rbb", "rq", "b", "+"}) {
        fat_vfs_mode_t m;
        EXPECT_FALSE(fat_vfs_parse_mode(bad, strlen(bad), &m)) << bad;
    }
    fat_vfs_mode_t m;
    EXPECT_FALSE(fat_vfs_parse_mode("r\0w", 3, &m));  // the whole string counts
}

}  // namespace
