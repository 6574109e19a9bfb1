// lib/fat on malformed volumes, as a host may write them: bad boot sectors
// and partition tables are refused; looping, out-of-range and broken
// cluster chains, looping directories and garbage long names end every
// call with an error code, never with a fault, an endless loop or an
// access outside the drive (the fixture fails the test on any such access).
#include "tests/unit/fat_fixture.h"
#include "tests/fuzz/fat_exercise.h"

#include <random>

using namespace fattest;

namespace {

uint16_t rd16(const std::vector<uint8_t> &d, size_t o) { return uint16_t(d[o] | d[o + 1] << 8); }
void wr16(std::vector<uint8_t> &d, size_t o, uint32_t v) {
    d[o] = uint8_t(v);
    d[o + 1] = uint8_t(v >> 8);
}
void wr32(std::vector<uint8_t> &d, size_t o, uint32_t v) {
    wr16(d, o, v);
    wr16(d, o + 2, v >> 16);
}

// A populated volume made by the module, and where its parts are.
struct Image {
    std::vector<uint8_t> data;
    // fat, root and database are sector numbers counted from the start of the drive and csize is
    // sectors per cluster; go through sect() or cluster_at() before indexing data.
    uint32_t fat, root, database, csize;
    uint8_t type;

    // The checks are EXPECT because the ASSERT macros cannot be used in a constructor, so a failed
    // step is recorded and building goes on.
    explicit Image(uint32_t sectors = 256, uint8_t opt = FM_ANY | FM_SFD) {
        Vol v(std::vector<uint8_t>(sectors * 512, 0));
        uint8_t work[512];
        EXPECT_EQ(f_mkfs(&v.fs, opt, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
        EXPECT_EQ(f_mkdir(&v.fs, "/dir/sub"), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "/file.bin", pattern(4000, 1)), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "/dir/A file with a long name.txt", "x"), FR_OK);
        type = v.fs.fs_type;
        fat = v.fs.fatbase;
        database = v.fs.database;
        csize = v.fs.csize;
        // A FAT32 root is an ordinary cluster chain, taken here to begin at cluster 2, the first
        // of the data area; FAT12 and FAT16 keep the root in an area of its own.
        root = type == FS_FAT32 ? database : v.fs.dirbase;
        data = v.disk.data;
    }
    size_t sect(uint32_t s) const { return size_t(s) * 512; }
    // Data clusters are numbered from 2: with csize 4, cluster 5 starts 12 sectors after database.
    // A c below 2 would wrap around, as the arithmetic is unsigned.
    size_t cluster_at(uint32_t c) const { return sect(database + (c - 2) * csize); }
    // Offset of the short entry named `name11` in the directory at `dir`.
    size_t find(size_t dir, const char *name11) const {
        // Looks at 64 entries in a straight line without following the FAT. name11 is the on-disk
        // form, padded with blanks and without a dot. A miss fails the test but returns dir, so
        // callers still hold a usable offset.
        for (size_t o = dir; o < dir + 512 * 4; o += 32) {
            if (memcmp(&data[o], name11, 11) == 0) {
                return o;
            }
        }
        ADD_FAILURE() << "no entry " << name11;
        return dir;
    }
    uint32_t first_cluster(size_t entry) const { return rd16(data, entry + 26) | (type == FS_FAT32 ? rd16(data, entry + 20) << 16 : 0); }
    // Changes the first FAT only; a second copy, if there is one, keeps the old link.
    void set_fat(uint32_t c, uint32_t v) {
        if (type == FS_FAT12) {
            // FAT12 packs two entries into three bytes, so the neighbour's four bits in the shared
            // byte must survive. Cluster 2 is at offset 3 and uses the low 12 bits of the word;
            // cluster 3 is at offset 4 and uses the high 12.
            size_t o = sect(fat) + c + c / 2;
            uint16_t w = rd16(data, o);
            w = c & 1 ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0xFFF));
            wr16(data, o, w);
        } else if (type == FS_FAT16) {
            wr16(data, sect(fat) + c * 2, v);
        } else {
            wr32(data, sect(fat) + c * 4, v);
        }
    }
};

// Every call on the volume ends; the result codes are what they are.
void exercise(std::vector<uint8_t> data, uint8_t part = 0) {
    Vol v(std::move(data), part);
    fat_exercise::run(&v.fs, true);
}

TEST(FatHostile, BadBootSectorsAreRefused) {
    Image base(4096, FM_FAT | FM_SFD);
    ASSERT_EQ(base.type, FS_FAT12);
    struct Case {
        const char *what;
        void (*change)(std::vector<uint8_t> &);
    };
    // The 32-bit sector count at 32 counts only while the 16-bit one at 19 is zero, so the cases
    // that use it clear 19 first. 500 root entries make 16000 bytes, which is 31.25 sectors; a FAT
    // of one sector holds only 341 FAT12 entries.
    const Case cases[] = {
        {"bytes per sector 1024", [](std::vector<uint8_t> &d) { wr16(d, 11, 1024); }},
        {"sectors per cluster 3", [](std::vector<uint8_t> &d) { d[13] = 3; }},
        {"sectors per cluster 0", [](std::vector<uint8_t> &d) { d[13] = 0; }},
        {"no reserved sector", [](std::vector<uint8_t> &d) { wr16(d, 14, 0); }},
        {"no FAT", [](std::vector<uint8_t> &d) { d[16] = 0; }},
        {"three FATs", [](std::vector<uint8_t> &d) { d[16] = 3; }},
        {"root entries not whole sectors", [](std::vector<uint8_t> &d) { wr16(d, 17, 500); }},
        {"no root entries", [](std::vector<uint8_t> &d) { wr16(d, 17, 0); }},
        {"FAT too small for its clusters", [](std::vector<uint8_t> &d) { wr16(d, 22, 1); }},
        {"more sectors than the drive", [](std::vector<uint8_t> &d) { wr16(d, 19, 0); wr32(d, 32, 100000); }},
        {"huge sector count", [](std::vector<uint8_t> &d) { wr16(d, 19, 0); wr32(d, 32, 0xFFFFFFFF); }},
        {"system area past the end", [](std::vector<uint8_t> &d) { wr16(d, 14, 5000); }},
        {"no signature", [](std::vector<uint8_t> &d) { d[510] = 0; }},
        {"no jump", [](std::vector<uint8_t> &d) { d[0] = 0; }},
        {"FAT32 layout with a FAT12 count", [](std::vector<uint8_t> &d) { wr16(d, 22, 0); wr32(d, 36, 12); }},
        {"huge FAT", [](std::vector<uint8_t> &d) { wr16(d, 22, 0xFFFF); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> d = base.data;
        c.change(d);
        Vol v(d);
        EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM) << c.what;
        FIL f;
        EXPECT_EQ(f_open(&v.fs, &f, "/file.bin", FA_READ), FR_NO_FILESYSTEM) << c.what;
        exercise(d);
    }
}

TEST(FatHostile, BadFat32FieldsAreRefused) {
    Image base(81920, FM_FAT32 | FM_SFD);
    ASSERT_EQ(base.type, FS_FAT32);
    Vol ok(base.data);
    EXPECT_EQ(ok.mount(), FR_OK);
    const std::pair<const char *, void (*)(std::vector<uint8_t> &)> cases[] = {
        {"root cluster 0", [](std::vector<uint8_t> &d) { wr32(d, 44, 0); }},
        {"root cluster past the end", [](std::vector<uint8_t> &d) { wr32(d, 44, 0x0FFFFFF0); }},
        {"version 1", [](std::vector<uint8_t> &d) { wr16(d, 42, 1); }},
        {"active FAT beyond the FATs", [](std::vector<uint8_t> &d) { wr16(d, 40, 0x85); }},
    };
    for (const auto &[what, change] : cases) {
        std::vector<uint8_t> d = base.data;
        change(d);
        Vol v(d);
        EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM) << what;
    }
    // A wild FSInfo is not believed, and never rewritten over something else.
    std::vector<uint8_t> d = base.data;
    // FSInfo is in sector 1, hence the 512. Both values far exceed the clusters of an 81920-sector
    // volume, so neither can be used as it stands.
    wr32(d, 512 + 488, 0x7FFFFFFF);  // free count
    wr32(d, 512 + 492, 0x0FFFFFFF);  // next free
    Vol v(d);
    ASSERT_EQ(v.mount(), FR_OK);
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    // 0xFFFFFFFF means the mount of ok left the count unknown. nfree is then compared with itself,
    // and the bound on the next line is the check that counts.
    EXPECT_EQ(nfree, ok.fs.free_clst == 0xFFFFFFFF ? nfree : ok.fs.free_clst);
    EXPECT_LT(nfree, v.fs.n_fatent);
    d = base.data;
    wr16(d, 48, 0);  // FSInfo sector 0 would be the boot sector itself
    Vol w(d);
    ASSERT_EQ(w.mount(), FR_OK);
    ASSERT_EQ(write_file(&w.fs, "/new.txt", "n"), FR_OK);
    EXPECT_EQ(memcmp(w.disk.data.data() + 512, d.data() + 512, 512), 0);
    EXPECT_EQ(w.disk.data[510], 0x55);
}

TEST(FatHostile, BadPartitionTablesAreRefused) {
    Image vol(256);
    std::vector<uint8_t> disk(512, 0);
    disk.insert(disk.end(), vol.data.begin(), vol.data.end());
    // The first table entry starts at 446: type at +4, start sector at +8 (454), length at +12
    // (458). The volume follows the table sector, so the drive has 257 sectors and its last is
    // 256.
    disk[446 + 4] = 0x06;
    wr32(disk, 454, 1);
    wr32(disk, 458, 256);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    {
        Vol v(disk, 1);
        EXPECT_EQ(v.mount(), FR_OK);
        Vol a(disk, 0);  // found without being named
        EXPECT_EQ(a.mount(), FR_OK);
    }
    const std::pair<const char *, void (*)(std::vector<uint8_t> &)> cases[] = {
        {"start past the drive", [](std::vector<uint8_t> &d) { wr32(d, 454, 5000); }},
        {"start at the last sector", [](std::vector<uint8_t> &d) { wr32(d, 454, 256); }},
        {"empty type", [](std::vector<uint8_t> &d) { d[446 + 4] = 0; }},
        {"no signature", [](std::vector<uint8_t> &d) { d[511] = 0; }},
    };
    for (const auto &[what, change] : cases) {
        std::vector<uint8_t> d = disk;
        change(d);
        Vol v(d, 1);
        EXPECT_NE(v.mount(), FR_OK) << what;
        exercise(d, 1);
        exercise(d, 0);
    }
    // A partition table has four entries, so 5 is a bad argument, not a missing file system, even
    // on the good disk.
    Vol bad(disk, 5);
    EXPECT_EQ(bad.mount(), FR_INVALID_DRIVE);
}

TEST(FatHostile, LoopingAndBrokenChains) {
    for (uint8_t opt : {uint8_t(FM_FAT | FM_SFD), uint8_t(FM_FAT32 | FM_SFD)}) {
        Image im(opt == (FM_FAT | FM_SFD) ? 256 : 81920, opt);
        size_t e = im.find(im.sect(im.root), "FILE    BIN");
        // file.bin was written in one go to a fresh volume, so its clusters are expected to be
        // consecutive and c + 1 to be the second.
        uint32_t c = im.first_cluster(e);
        struct Case {
            const char *what;
            uint32_t link;  // what the second cluster of file.bin points to
        };
        // Just below each type's bad-cluster and end-of-chain marks, so it reads as an ordinary
        // cluster number far past the end of the volume.
        uint32_t bad = im.type == FS_FAT12 ? 0xFF0 : im.type == FS_FAT16 ? 0xFFF0 : 0x0FFFFFF0;
        const Case cases[] = {{"loop to itself", c + 1}, {"loop to the start", c}, {"free cluster", 0},
                              {"reserved value 1", 1},   {"out of range", bad}};
        for (const Case &k : cases) {
            Image m = im;
            m.set_fat(c + 1, k.link);
            Vol v(m.data);
            ASSERT_EQ(v.mount(), FR_OK);
            std::string got;
            FRESULT r = read_file(&v.fs, "/file.bin", &got);
            // The read stops at the file size, so a looping chain may still give 4000 bytes, wrong
            // ones, with FR_OK.
            EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << k.what << " " << r;
            FIL f;
            ASSERT_EQ(f_open(&v.fs, &f, "/file.bin", FA_READ), FR_OK);
            std::vector<uint32_t> tbl(64);
            // The first word tells the module how many words the table has. Building the map needs
            // the whole chain, not just 4000 bytes of it, so here each damaged link must show up
            // as an error.
            tbl[0] = 64;
            f.cltbl = tbl.data();
            EXPECT_NE(f_lseek(&f, CREATE_LINKMAP), FR_OK) << k.what;
            EXPECT_EQ(f_close(&f), FR_OK);
            exercise(m.data);
        }
        // An entry whose first cluster lies outside the volume.
        Image m = im;
        wr16(m.data, e + 26, 0xFFF0);
        wr16(m.data, e + 20, 0x0FFF);
        Vol v(m.data);
        FIL f;
        EXPECT_EQ(f_open(&v.fs, &f, "/file.bin", FA_READ), FR_INT_ERR);
        EXPECT_EQ(f_unlink(&v.fs, "/file.bin"), FR_INT_ERR);
        exercise(m.data);
    }
}

TEST(FatHostile, LoopingDirectories) {
    Image im(256, FM_FAT | FM_SFD);
    size_t de = im.find(im.sect(im.root), "DIR        ");
    uint32_t dc = im.first_cluster(de);
    size_t sub = im.find(im.cluster_at(dc), "SUB        ");
    uint32_t sc = im.first_cluster(sub);
    {
        // The directory's chain loops onto itself, and every entry is used:
        // reading ends at the 65536-entry limit, adding finds no room.
        Image m = im;
        m.set_fat(dc, dc);
        // Skips "." and ".." and overwrites the other 14 entries of the sector. No zero first
        // byte, the end mark, is left in it, so the walk goes on round the loop.
        for (size_t o = m.cluster_at(dc) + 64; o < m.cluster_at(dc) + 512; o += 32) {
            memcpy(&m.data[o], "FILLER  TXT", 11);
            m.data[o + 11] = AM_ARC;
            m.data[o + 26] = 0;
        }
        Vol v(m.data);
        ASSERT_EQ(v.mount(), FR_OK);
        std::vector<std::string> names = list_dir(&v.fs, "/dir");
        EXPECT_LE(names.size(), 65536u);
        EXPECT_EQ(write_file(&v.fs, "/dir/new file.txt", "x"), FR_DENIED);
        FILINFO fi;
        EXPECT_EQ(f_stat(&v.fs, "/dir/missing", &fi), FR_NO_FILE);
        exercise(m.data);
    }
    {
        // "sub" is its own parent's cluster: paths go round, getcwd ends.
        Image m = im;
        wr16(m.data, sub + 26, dc);
        Vol v(m.data);
        ASSERT_EQ(v.mount(), FR_OK);
        ASSERT_EQ(f_chdir(&v.fs, "/dir/sub/sub/sub/sub"), FR_OK);
        char cwd[97];
        FRESULT r = f_getcwd(&v.fs, cwd, sizeof cwd);
        EXPECT_TRUE(r == FR_OK || r == FR_NOT_ENOUGH_CORE || r == FR_INT_ERR) << r;
        exercise(m.data);
    }
    {
        // Two directories name each other as parent: moving a folder below
        // them ends the ancestry walk with an error.
        Image m = im;
        // ".." is the second entry of a directory, 32 bytes in. Climbing from sub now goes sc, dc,
        // sc and so on, without ever reaching the root.
        size_t dotdot_dir = m.cluster_at(dc) + 32, dotdot_sub = m.cluster_at(sc) + 32;
        wr16(m.data, dotdot_dir + 26, sc);
        wr16(m.data, dotdot_sub + 26, dc);
        Vol v(m.data);
        ASSERT_EQ(v.mount(), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "/other"), FR_OK);
        EXPECT_EQ(f_rename(&v.fs, "/other", "/dir/sub/other"), FR_INT_ERR);
        ASSERT_EQ(f_chdir(&v.fs, "/dir"), FR_OK);
        char cwd[97];
        EXPECT_NE(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        exercise(m.data);
    }
}

TEST(FatHostile, GarbageLongNames) {
    Image im(256, FM_FAT | FM_SFD);
    size_t e = im.find(im.sect(im.root), "FILE    BIN");
    std::mt19937 rng(7);
    for (int round = 0; round < 60; round++) {
        Image m = im;
        // Twenty long-name entries of every shape, then file.bin's entry.
        size_t first = im.sect(im.root) + 32 * 4, sfn = first + 32 * 20;
        memcpy(&m.data[sfn], &im.data[e], 32);
        memset(&m.data[e], 0, 32);
        // A first byte of 0 would end the directory at this slot; 0xE5 marks it deleted, so a scan
        // goes on past it.
        m.data[e] = 0xE5;
        for (int k = 0; k < 20; k++) {
            uint8_t *p = &m.data[first + 32 * k];
            for (int b = 0; b < 32; b++) {
                p[b] = uint8_t(rng());
            }
            p[11] = 0x0F;
            if (round % 3 == 0) {  // well-formed numbering and fields, wild characters
                // Numbers run down from 20 to 1, with 0x40 added on the first stored entry: 0x54,
                // 0x13, and so on to 0x01. The checksum at byte 13 stays random.
                p[0] = uint8_t((20 - k) | (k == 0 ? 0x40 : 0));
                p[12] = 0;
                p[26] = p[27] = 0;
            }
        }
        Vol v(m.data);
        ASSERT_EQ(v.mount(), FR_OK);
        std::vector<std::string> names = list_dir(&v.fs, "/");
        for (const std::string &n : names) {
            EXPECT_LE(n.size(), size_t(FAT_NAME_BUF - 1));
        }
        exercise(m.data);
    }
}

// Random bytes over the FAT and the directories of a small volume: the
// cheap in-tree cousin of the fuzz target.
TEST(FatHostile, RandomDamage) {
    for (uint8_t opt : {uint8_t(FM_FAT | FM_SFD), uint8_t(FM_FAT32 | FM_SFD)}) {
        bool fat32 = opt & FM_FAT32;
        // FAT32 needs at least 65525 clusters, so 67000 sectors only just suffice, with one sector
        // per cluster.
        Image im(fat32 ? 67000 : 256, opt);
        std::mt19937 rng(opt);
        for (int round = 0; round < (fat32 ? 30 : 300); round++) {
            Image m = im;
            int hits = 1 + int(rng() % 40);
            for (int k = 0; k < hits; k++) {
                size_t region = rng() % 3;
                // The hit falls within 2048 bytes of the start of the FAT, the root or one of
                // clusters 2 to 5, so it stays inside the image.
                size_t base = region == 0 ? m.sect(m.fat) : region == 1 ? m.sect(m.root) : m.cluster_at(2 + rng() % 4);
                m.data[base + rng() % 2048] = uint8_t(rng());
            }
            exercise(m.data);
        }
    }
}

}  // namespace
