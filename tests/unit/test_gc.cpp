// The collected heap: block accounting, first-fit allocation, search hints,
// freeing and reallocation on a bare heap; the area layout; the allocation
// front end; the collector's roots (registers, C stack, state record,
// pystack), interior pointers, the mark-stack overflow rescan and
// finalisers on a VM; growth from and return to the outer heap; allocation
// outside a VM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/sim/sim_ram.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/execution_status.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

namespace {

// Test code keeps heap addresses in this disguised form whenever the
// object must be collectable: the conservative scan cannot see them (the
// result is never 16-aligned).
constexpr uintptr_t DISGUISE = 0xa5a5a5a5u;
uintptr_t disguise(const void *p) { return reinterpret_cast<uintptr_t>(p) ^ DISGUISE; }
uint8_t *reveal(uintptr_t d) { return reinterpret_cast<uint8_t *>(d ^ DISGUISE); }

__attribute__((noinline)) ox_state_mem_area_t *area_containing(const void *p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        if (a >= reinterpret_cast<uintptr_t>(area->gc_pool_start) && a < reinterpret_cast<uintptr_t>(area->gc_pool_end)) {
            return area;
        }
    }
    return nullptr;
}

constexpr unsigned NOT_ON_HEAP = 99;

// Kept out of line: a revealed address lives only in these frames.
__attribute__((noinline)) unsigned kind_at(const void *p) {
    ox_state_mem_area_t *area = area_containing(p);
    if (area == nullptr) {
        return NOT_ON_HEAP;
    }
    size_t block = static_cast<size_t>(static_cast<const uint8_t *>(p) - area->gc_pool_start) / BYTES_PER_BLOCK;
    return (area->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}
__attribute__((noinline)) unsigned kind_of(uintptr_t d) { return kind_at(reveal(d)); }

__attribute__((noinline)) bool table_bit(const void *p, bool finaliser_table) {
    ox_state_mem_area_t *area = area_containing(p);
    size_t block = static_cast<size_t>(static_cast<const uint8_t *>(p) - area->gc_pool_start) / BYTES_PER_BLOCK;
    const uint8_t *t = finaliser_table ? area->gc_finaliser_table_start : area->gc_collect_table_start;
    return (t[block / 8] >> (block % 8)) & 1;
}

size_t area_count() {
    size_t n = 0;
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        n++;
    }
    return n;
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Overwrites the stack below the caller, so that dead frames hold no stale
// copies of heap addresses (not instrumented, so that no sanitizer red zone
// is left unwritten).
__attribute__((noinline, no_sanitize_address)) void wipe_stack() {
    volatile uint8_t buf[16 * 1024];
    for (size_t i = 0; i < sizeof(buf); i++) {
        buf[i] = 0;
    }
}

__attribute__((noinline)) void collect_after_wipe() {
    wipe_stack();
    gc_collect();
}

// A collection with no stale heap addresses below the caller's frame: the
// wipe runs from the caller, so even the collecting frames land on cleared
// memory.
__attribute__((always_inline)) inline void collect_clean() {
    wipe_stack();
    collect_after_wipe();
}

__attribute__((noinline)) uintptr_t make_garbage(size_t n_bytes, unsigned flags = 0) {
    return disguise(gc_alloc(n_bytes, flags));
}

// ---- A bare heap: no VM objects, a fully known block layout ---------------------

class RawHeapTest : public ::testing::Test {
   protected:
    static constexpr size_t HEAP_BYTES = 4096;
    void SetUp() override {
        // No outer heap to grow into: what does not fit this heap fails.
        sim_ram_set_size(64);
        port_heap_init();
        memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
        ox_stack_ctrl_init();
        if (void *top = oxtest::host_stack_top()) {
            ox_stack_set_top(top);
        }
        gc_init(heap, heap + HEAP_BYTES);
        n_blocks = OX_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        pool = OX_STATE_MEM(area).gc_pool_start;
    }
    void TearDown() override {
        gc_deinit();
        sim_ram_set_size(0);
        port_heap_init();
    }

    alignas(16) static inline uint8_t heap[HEAP_BYTES];
    size_t n_blocks = 0;
    uint8_t *pool = nullptr;
};

TEST_F(RawHeapTest, RequestsTakeWholeBlocks) {
    struct Case {
        size_t request;
        size_t bytes;  // 0: no allocation
    };
    const Case cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
    for (const Case &c : cases) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(c.request, 0));
        if (c.bytes == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(gc_nbytes(p), c.bytes) << c.request;
        EXPECT_EQ(kind_at(p), unsigned{AT_HEAD});
        for (size_t off = BYTES_PER_BLOCK; off < c.bytes; off += BYTES_PER_BLOCK) {
            EXPECT_EQ(kind_at(p + off), unsigned{AT_TAIL});
        }
        EXPECT_EQ(kind_at(p + c.bytes), unsigned{AT_FREE});
        gc_free(p);
        EXPECT_EQ(kind_at(p), unsigned{AT_FREE});
    }
}

TEST_F(RawHeapTest, SizesNearTheWordLimitDoNotWrap) {
    const size_t huge[] = {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 14, SIZE_MAX - 15, SIZE_MAX / 2, n_blocks * 16 + 1};
    for (size_t n : huge) {
        EXPECT_EQ(gc_alloc(n, 0), nullptr) << n;
        EXPECT_EQ(heap_used(), 0u) << n;
    }
    void *p = gc_alloc(16, 0);
    EXPECT_EQ(gc_realloc(p, SIZE_MAX, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 16u);
}

TEST_F(RawHeapTest, FirstFitFromTheLowestAddress) {
    uint8_t *a = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *b = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *c = static_cast<uint8_t *>(gc_alloc(16, 0));
    EXPECT_EQ(a, pool);
    EXPECT_EQ(b, pool + 16);
    EXPECT_EQ(c, pool + 32);
    gc_free(b);
    EXPECT_EQ(gc_alloc(16, 0), b);  // the freed block comes back first
    gc_free(a);
    uint8_t *d = static_cast<uint8_t *>(gc_alloc(32, 0));  // does not fit a's single block
    EXPECT_EQ(d, pool + 48);
    EXPECT_EQ(gc_alloc(16, 0), a);
}

TEST_F(RawHeapTest, MemoryIsZeroedAndFlagsAreRecorded) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    memset(p, 0xff, 64);
    gc_free(p);
    struct Case {
        unsigned flags;
        bool finaliser, scanned;
    };
    const Case cases[] = {{0, false, true},
                          {GC_ALLOC_FLAG_HAS_FINALISER, true, true},
                          {GC_ALLOC_FLAG_NO_SCAN, false, false},
                          {GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_NO_SCAN, true, false}};
    for (const Case &c : cases) {
        uint8_t *q = static_cast<uint8_t *>(gc_alloc(64, c.flags));
        ASSERT_EQ(q, p);
        for (size_t i = 0; i < 64; i++) {
            ASSERT_EQ(q[i], 0) << i;
        }
        EXPECT_EQ(table_bit(q, true), c.finaliser);
        EXPECT_EQ(table_bit(q, false), c.scanned);
        memset(q, 0xff, 64);
        gc_free(q);
        EXPECT_FALSE(table_bit(q, true));
    }
}

TEST_F(RawHeapTest, FreeIgnoresNullAndALockedHeap) {
    gc_free(nullptr);
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_EQ(kind_at(p), unsigned{AT_HEAD});
    gc_lock();
    gc_unlock();
    EXPECT_TRUE(gc_is_locked());
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    gc_free(p);
    EXPECT_EQ(kind_at(p), unsigned{AT_FREE});
}

TEST_F(RawHeapTest, ReallocGrowsInPlaceAndZeroesTheNewPart) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, 0));
    memset(p, 0xaa, 32);
    uint8_t *after = static_cast<uint8_t *>(gc_alloc(64, 0));
    ASSERT_EQ(after, p + 32);
    memset(after, 0xff, 64);
    gc_free(after);
    EXPECT_EQ(gc_realloc(p, 80, false), p);
    EXPECT_EQ(gc_nbytes(p), 80u);
    for (size_t i = 0; i < 80; i++) {
        ASSERT_EQ(p[i], i < 32 ? 0xaa : 0) << i;
    }
    EXPECT_EQ(kind_at(p + 80), unsigned{AT_FREE});
}

TEST_F(RawHeapTest, ReallocShrinksAndKeepsTheSameBlockCount) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    EXPECT_EQ(gc_realloc(p, 60, false), p);
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(gc_realloc(p, 20, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(kind_at(p + 32), unsigned{AT_FREE});
    EXPECT_EQ(kind_at(p + 48), unsigned{AT_FREE});
    EXPECT_EQ(gc_alloc(32, 0), p + 32);  // the released tail is reused
}

TEST_F(RawHeapTest, ReallocMovesWithContentsAndFlags) {
    const unsigned flag_sets[] = {0, GC_ALLOC_FLAG_HAS_FINALISER, GC_ALLOC_FLAG_NO_SCAN,
                                  GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_NO_SCAN};
    for (unsigned flags : flag_sets) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, flags));
        for (int i = 0; i < 32; i++) {
            p[i] = static_cast<uint8_t>(i + 1);
        }
        void *blocker = gc_alloc(16, 0);
        ASSERT_EQ(blocker, p + 32);
        EXPECT_EQ(gc_realloc(p, 48, false), nullptr);
        EXPECT_EQ(gc_nbytes(p), 32u);
        uint8_t *q = static_cast<uint8_t *>(gc_realloc(p, 48, true));
        ASSERT_NE(q, nullptr);
        ASSERT_NE(q, p);
        EXPECT_EQ(kind_at(p), unsigned{AT_FREE});
        for (int i = 0; i < 48; i++) {
            ASSERT_EQ(q[i], i < 32 ? i + 1 : 0) << i;
        }
        EXPECT_EQ(table_bit(q, true), (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0);
        EXPECT_EQ(table_bit(q, false), (flags & GC_ALLOC_FLAG_NO_SCAN) == 0);
        gc_free(q);
        gc_free(blocker);
        ASSERT_EQ(heap_used(), 0u);
    }
}

TEST_F(RawHeapTest, ReallocOfNullAllocatesAndToZeroFrees) {
    void *p = gc_realloc(nullptr, 40, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(kind_at(p), unsigned{AT_FREE});
}

// An allocation that ends at the last block cannot grow in place: past the
// last block lie the gap byte and the bit tables, which are not free blocks.
TEST_F(RawHeapTest, ReallocInPlaceStopsAtTheEndOfTheArea) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    const ox_state_mem_area_t &area = OX_STATE_MEM(area);
    size_t tables = static_cast<size_t>(area.gc_collect_table_start - area.gc_alloc_table_start) +
                    (n_blocks + 7) / 8;
    void *rest = gc_alloc((n_blocks - 1) * BYTES_PER_BLOCK, 0);
    uint8_t *last = static_cast<uint8_t *>(gc_alloc(16, 0));
    ASSERT_TRUE(rest != nullptr && last != nullptr);
    ASSERT_EQ(last + 16, area.gc_pool_end);
    std::vector<uint8_t> before(area.gc_alloc_table_start, area.gc_alloc_table_start + tables);
    EXPECT_EQ(gc_realloc(last, 32, false), nullptr);
    EXPECT_EQ(gc_realloc(last, 80, true), nullptr);
    EXPECT_EQ(gc_nbytes(last), 16u);
    std::vector<uint8_t> after(area.gc_alloc_table_start, area.gc_alloc_table_start + tables);
    EXPECT_EQ(before, after);
    gc_free(last);
    EXPECT_EQ(gc_realloc(rest, n_blocks * BYTES_PER_BLOCK, false), rest);
    EXPECT_EQ(gc_realloc(rest, (n_blocks + 1) * BYTES_PER_BLOCK, false), nullptr);
}

TEST_F(RawHeapTest, InfoCountsBlocksAndRuns) {
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, n_blocks * 16);
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(info.free, n_blocks * 16);
    EXPECT_EQ(info.max_free, n_blocks);
    void *one_a = gc_alloc(16, 0);
    void *two = gc_alloc(32, 0);
    void *one_b = gc_alloc(1, 0);
    void *five = gc_alloc(65, 0);
    ASSERT_TRUE(one_a && two && one_b && five);
    gc_info(&info);
    EXPECT_EQ(info.used, 9u * 16);
    EXPECT_EQ(info.free, (n_blocks - 9) * 16);
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 5u);
    EXPECT_EQ(info.max_free, n_blocks - 9);
    gc_free(two);
    gc_info(&info);
    EXPECT_EQ(info.num_2block, 0u);
    EXPECT_EQ(info.free, (n_blocks - 7) * 16);
    EXPECT_EQ(info.max_free, n_blocks - 9);
    EXPECT_EQ(info.max_new_split, port_heap_get_largest_free_size());
}

// The search hints: a single-block allocation moves its area's hint to the
// byte after the block it took, larger requests leave the hint alone, and
// every free or shrink lowers it to the byte of the first released block.
// The last used block only rises outside a collection.
TEST_F(RawHeapTest, SearchHintsAndLastUsedBlockFollowTheRules) {
    const ox_state_mem_area_t &area = OX_STATE_MEM(area);
    EXPECT_EQ(area.gc_last_free_atb_index, 0u);
    EXPECT_EQ(area.gc_last_used_block, 0u);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), &OX_STATE_MEM(area));
    uint8_t *singles[6];
    const size_t hint_after[6] = {0, 0, 0, 1, 1, 1};  // (e + 1) / 4 for e = 0..5
    for (size_t i = 0; i < 6; i++) {
        singles[i] = static_cast<uint8_t *>(gc_alloc(16, 0));
        ASSERT_EQ(singles[i], pool + 16 * i);
        EXPECT_EQ(area.gc_last_free_atb_index, hint_after[i]) << "block " << i;
        EXPECT_EQ(area.gc_last_used_block, i);
    }
    uint8_t *big = static_cast<uint8_t *>(gc_alloc(7 * 16, 0));  // blocks 6..12
    ASSERT_EQ(big, pool + 6 * 16);
    EXPECT_EQ(area.gc_last_free_atb_index, 1u);
    EXPECT_EQ(area.gc_last_used_block, 12u);
    uint8_t *s13 = static_cast<uint8_t *>(gc_alloc(16, 0));
    ASSERT_EQ(s13, pool + 13 * 16);
    EXPECT_EQ(area.gc_last_free_atb_index, 3u);
    // Shrinking releases blocks 9..12: the hint drops to byte 2.
    EXPECT_EQ(gc_realloc(big, 3 * 16, false), big);
    EXPECT_EQ(area.gc_last_free_atb_index, 2u);
    EXPECT_EQ(area.gc_last_used_block, 13u);
    // Growing in place raises the last used block.
    EXPECT_EQ(gc_realloc(s13, 3 * 16, false), s13);
    EXPECT_EQ(area.gc_last_used_block, 15u);
    // A free below the hint lowers it, one above leaves it.
    gc_free(singles[1]);
    EXPECT_EQ(area.gc_last_free_atb_index, 0u);
    EXPECT_EQ(gc_alloc(16, 0), singles[1]);
    EXPECT_EQ(area.gc_last_free_atb_index, 0u);
    gc_free(singles[5]);
    EXPECT_EQ(area.gc_last_free_atb_index, 0u);
    // The next single block is the lowest free one, not the one after the hint.
    EXPECT_EQ(gc_alloc(16, 0), singles[5]);
    EXPECT_EQ(area.gc_last_free_atb_index, 1u);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), &OX_STATE_MEM(area));
}

TEST_F(RawHeapTest, DeinitEndsTheHeapWithoutReachingTheOuterHeap) {
    sim_ram_set_size(0);
    port_heap_init();
    size_t outer = port_heap_get_largest_free_size();
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), outer);
    gc_collect();  // nothing to do, and no failure
}

using RawHeapDeathTest = RawHeapTest;

// Freeing or reallocating anything but the start of an allocation is a
// programming error that stops the system.
TEST_F(RawHeapDeathTest, FreeingWhatIsNotAnAllocationStopsTheSystem) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(48, 0));
    uint8_t *freed = static_cast<uint8_t *>(gc_alloc(16, 0));
    gc_free(freed);
    static uint8_t outside[32];
    const auto hard_fault = ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT);
    EXPECT_EXIT(gc_free(p + 16), hard_fault, "");  // a tail block
    EXPECT_EXIT(gc_free(p + 4), hard_fault, "");   // inside the head block
    EXPECT_EXIT(gc_free(freed), hard_fault, "");   // already free
    EXPECT_EXIT(gc_free(outside), hard_fault, "");
    EXPECT_EXIT(gc_realloc(p + 16, 64, true), hard_fault, "");
    gc_free(p);
}

// The tables of every area size end before its first block, and the pool
// is the last whole blocks of the range.
TEST(GcAreaLayout, TablesNeverReachThePool) {
    alignas(16) static uint8_t mem[72 * 1024];
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    std::vector<size_t> sizes;
    for (size_t t = 0; t < 4000; t++) {
        sizes.push_back(t);
    }
    for (size_t a = 1; a < 1000; a += 2) {
        sizes.push_back(66 * a + 1);  // where the bit tables round up by a byte
        sizes.push_back(66 * a + 2);
    }
    for (size_t offset = 0; offset < 16; offset++) {
        for (size_t t : sizes) {
            uint8_t *start = mem + offset;
            uint8_t *end = start + t;
            gc_init(start, end);
            const ox_state_mem_area_t &area = OX_STATE_MEM(area);
            size_t a = area.gc_alloc_table_byte_len;
            uintptr_t aligned_end = reinterpret_cast<uintptr_t>(end) & ~uintptr_t{15};
            ASSERT_EQ(reinterpret_cast<uintptr_t>(area.gc_pool_end), aligned_end);
            ASSERT_EQ(area.gc_pool_end - area.gc_pool_start, static_cast<ptrdiff_t>(64 * a));
            ASSERT_EQ(area.gc_alloc_table_start, start);
            if (a == 0) {
                continue;
            }
            size_t bit_table = (4 * a + 7) / 8;
            ASSERT_EQ(area.gc_finaliser_table_start, start + a + 1);
            ASSERT_EQ(area.gc_collect_table_start, area.gc_finaliser_table_start + bit_table);
            ASSERT_LE(area.gc_collect_table_start + bit_table, area.gc_pool_start) << "size " << t;
            // At most one table byte short of the plain estimate.
            size_t usable = aligned_end - reinterpret_cast<uintptr_t>(start);
            ASSERT_GE(a + 1, (usable - 1) / 66) << "size " << t;
        }
    }
    // Setting the bits of the last block leaves the first block's data
    // alone, also where 66 bytes per table byte would leave one byte short
    // (here 199 bytes = 66 * 3 + 1).
    gc_init(mem + 9, mem + 208);
    size_t n = OX_STATE_MEM(area).gc_alloc_table_byte_len * 4;
    uint8_t *first = static_cast<uint8_t *>(gc_alloc((n - 1) * 16, 0));
    memset(first, 0x5c, 16);
    void *last = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER);
    ASSERT_NE(last, nullptr);
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(first[i], 0x5c);
    }
    gc_deinit();
}

// ---- The collector on a VM ----------------------------------------------------

class GcTest : public oxtest::VmTest {};

TEST_F(GcTest, UnreachableAllocationsAreFreed) {
    std::vector<uintptr_t> garbage;
    for (int i = 0; i < 20; i++) {
        garbage.push_back(make_garbage(16 + 16 * (i % 5), i % 2 ? unsigned{GC_ALLOC_FLAG_NO_SCAN} : 0u));
    }
    for (uintptr_t d : garbage) {
        ASSERT_EQ(kind_of(d), unsigned{AT_HEAD});
    }
    size_t used = heap_used();
    collect_clean();
    for (uintptr_t d : garbage) {
        EXPECT_EQ(kind_of(d), unsigned{AT_FREE});
    }
    EXPECT_LT(heap_used(), used);
    EXPECT_FALSE(gc_is_locked());
}

// A field of the state record, or a word outside the scanned fields.
struct RootCase {
    const char *name;
    void **slot;
    bool keeps;
};

__attribute__((noinline)) void place(void **slot, uintptr_t d, size_t offset) {
    *slot = reveal(d) + offset;
}

TEST_F(GcTest, StateRecordRootsKeepObjects) {
    static_assert(sizeof(OX_STATE_VM(map_lookup_cache)) >= 3 * sizeof(void *));
    const RootCase cases[] = {
        {"rtc_time_source", reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), true},
        {"readline_hist", reinterpret_cast<void **>(const_cast<char **>(&OX_STATE_VM(readline_hist)[7])), true},
        {"vfs_cur", reinterpret_cast<void **>(&OX_STATE_VM(vfs_cur)), true},
        {"vfs_mount_table (last root)", reinterpret_cast<void **>(&OX_STATE_VM(vfs_mount_table)), true},
        {"qstr_last_chunk (scanned apart)", reinterpret_cast<void **>(&OX_STATE_VM(qstr_last_chunk)), true},
        {"map_lookup_cache (not a root)", reinterpret_cast<void **>(&OX_STATE_VM(map_lookup_cache)[8]), false},
    };
    for (const RootCase &c : cases) {
        void **slot = c.slot;
        void *saved = *slot;
        uintptr_t d = make_garbage(32);
        place(slot, d, 0);
        collect_clean();
        EXPECT_EQ(kind_of(d), c.keeps ? unsigned{AT_HEAD} : unsigned{AT_FREE}) << c.name;
        *slot = saved;
        collect_clean();
        EXPECT_EQ(kind_of(d), unsigned{AT_FREE}) << c.name << " after clearing";
    }
}

// The run's uncaught exception is held only by the supervisor's result
// record while the exit handlers run and boot_out.txt is compared: a root
// of its own, until the clean-up clears it.
TEST_F(GcTest, TheRunsExceptionIsARoot) {
    void **slot = reinterpret_cast<void **>(&supervisor_exec_result()->exception);
    uintptr_t d = make_garbage(32);
    place(slot, d, 0);
    collect_clean();
    EXPECT_EQ(kind_of(d), unsigned{AT_HEAD});
    *slot = nullptr;
    collect_clean();
    EXPECT_EQ(kind_of(d), unsigned{AT_FREE});
}

TEST_F(GcTest, InteriorPointersDoNotKeepObjects) {
    const size_t offsets[] = {4, 8, 16, 20, 32};
    void **slot = reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source));
    for (size_t off : offsets) {
        uintptr_t d = make_garbage(48);
        place(slot, d, off);
        collect_clean();
        EXPECT_EQ(kind_of(d), unsigned{AT_FREE}) << "offset " << off;
        *slot = nullptr;
    }
    uintptr_t d = make_garbage(48);
    place(slot, d, 0);
    collect_clean();
    EXPECT_EQ(kind_of(d), unsigned{AT_HEAD});
    *slot = nullptr;
}

TEST_F(GcTest, PystackRootsKeepObjectsUpToTheTopOnly) {
    void **frame = static_cast<void **>(ox_pystack_alloc(4 * sizeof(void *)));
    uintptr_t live = make_garbage(32);
    place(&frame[3], live, 0);
    void **released = static_cast<void **>(ox_pystack_alloc(2 * sizeof(void *)));
    ox_pystack_free(released);
    uintptr_t dead = make_garbage(32);
    place(&released[0], dead, 0);  // above pystack_cur: not a root
    collect_clean();
    EXPECT_EQ(kind_of(live), unsigned{AT_HEAD});
    EXPECT_EQ(kind_of(dead), unsigned{AT_FREE});
    ox_pystack_free(frame);
    collect_clean();
    EXPECT_EQ(kind_of(live), unsigned{AT_FREE});
}

__attribute__((noinline)) unsigned kind_after_collect_holding(uintptr_t d) {
    void *volatile held = reveal(d);
    collect_clean();
    unsigned kind = kind_of(d);
    held = nullptr;
    (void)held;
    return kind;
}

TEST_F(GcTest, CStackKeepsObjects) {
    uintptr_t d = make_garbage(64);
    EXPECT_EQ(kind_after_collect_holding(d), unsigned{AT_HEAD});
    collect_clean();
    EXPECT_EQ(kind_of(d), unsigned{AT_FREE});
    // A local of the test body itself, above the frame that started the VM.
    uintptr_t e = make_garbage(64);
    void *volatile held = reveal(e);
    collect_clean();
    EXPECT_EQ(kind_of(e), unsigned{AT_HEAD});
    held = nullptr;
    (void)held;
}

#if defined(__i386__)
// Collects while the only reference is in a callee-saved register (esi),
// or, with clear set, after the register has been cleared.
__attribute__((noinline)) void collect_with_reference_in_esi(uintptr_t d, bool clear) {
    void (*fn)() = collect_after_wipe;
    if (clear) {
        __asm__ volatile(
            "movl %[d], %%esi\n\t"
            "xorl %[m], %%esi\n\t"
            "xorl %%esi, %%esi\n\t"
            "movl %[fn], %%eax\n\t"
            "pushl %%ebp\n\t"
            "movl %%esp, %%ebp\n\t"
            "andl $-16, %%esp\n\t"
            "call *%%eax\n\t"
            "movl %%ebp, %%esp\n\t"
            "popl %%ebp\n\t"
            :
            : [d] "r"(d), [m] "i"(DISGUISE), [fn] "r"(fn)
            : "eax", "ecx", "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
              "xmm6", "xmm7");
    } else {
        __asm__ volatile(
            "movl %[d], %%esi\n\t"
            "xorl %[m], %%esi\n\t"
            "movl %[fn], %%eax\n\t"
            "pushl %%ebp\n\t"
            "movl %%esp, %%ebp\n\t"
            "andl $-16, %%esp\n\t"
            "call *%%eax\n\t"
            "movl %%ebp, %%esp\n\t"
            "popl %%ebp\n\t"
            "xorl %%esi, %%esi\n\t"
            :
            : [d] "r"(d), [m] "i"(DISGUISE), [fn] "r"(fn)
            : "eax", "ecx", "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
              "xmm6", "xmm7");
    }
}

TEST_F(GcTest, CalleeSavedRegistersKeepObjects) {
    uintptr_t d = make_garbage(32);
    collect_with_reference_in_esi(d, false);
    EXPECT_EQ(kind_of(d), unsigned{AT_HEAD});
    collect_with_reference_in_esi(d, true);
    EXPECT_EQ(kind_of(d), unsigned{AT_FREE});
}
#endif

// A root array of many nodes, each with a child of its own: the mark stack
// overflows on the array, and only the rescan reaches the children of the
// nodes that were marked but not pushed.
__attribute__((noinline)) uintptr_t make_wide_tree(size_t width, std::vector<uintptr_t> *all) {
    void **root = static_cast<void **>(gc_alloc(width * sizeof(void *), 0));
    for (size_t i = 0; i < width; i++) {
        void **node = static_cast<void **>(gc_alloc(32, 0));
        node[1] = gc_alloc(16, GC_ALLOC_FLAG_NO_SCAN);
        root[i] = node;
        all->push_back(disguise(node));
        all->push_back(disguise(node[1]));
    }
    all->push_back(disguise(root));
    return disguise(root);
}

__attribute__((noinline)) uintptr_t make_chain(size_t length, std::vector<uintptr_t> *all) {
    void **head = nullptr;
    for (size_t i = 0; i < length; i++) {
        void **link = static_cast<void **>(gc_alloc(16, 0));
        link[2] = head;
        head = link;
        all->push_back(disguise(link));
    }
    return disguise(head);
}

TEST_F(GcTest, MarkStackOverflowStillMarksEverything) {
    struct Case {
        const char *name;
        uintptr_t (*make)(size_t, std::vector<uintptr_t> *);
        size_t size;
    };
    const Case cases[] = {{"wide tree", make_wide_tree, 200}, {"chain", make_chain, 1500}};
    for (const Case &c : cases) {
        std::vector<uintptr_t> all;
        all.reserve(2 * c.size + 1);
        uintptr_t root = c.make(c.size, &all);
        place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), root, 0);
        collect_clean();
        for (uintptr_t d : all) {
            ASSERT_EQ(kind_of(d), unsigned{AT_HEAD}) << c.name;
        }
        OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
        collect_clean();
        for (uintptr_t d : all) {
            ASSERT_EQ(kind_of(d), unsigned{AT_FREE}) << c.name;
        }
    }
}

__attribute__((noinline)) uintptr_t make_list_of_tuples(size_t n, std::vector<uintptr_t> *inner) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ox_obj_t leaf = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
        ox_obj_t in = ox_obj_new_tuple(1, &leaf);
        inner->push_back(disguise(in));
        ox_obj_list_append(list, ox_obj_new_tuple(1, &in));
    }
    return disguise(list);
}

TEST_F(GcTest, ListOfManyObjectsIsFullyMarked) {
    std::vector<uintptr_t> inner;
    inner.reserve(120);
    uintptr_t list = make_list_of_tuples(120, &inner);
    place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), list, 0);
    collect_clean();
    for (uintptr_t d : inner) {
        ASSERT_EQ(kind_of(d), unsigned{AT_HEAD});
    }
    ox_obj_list_t *l = reinterpret_cast<ox_obj_list_t *>(reveal(list));
    ASSERT_EQ(l->len, 120u);
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
}

TEST_F(GcTest, NestedCollectionRequestIsIgnored) {
    gc_collect_start();
    gc_collect();  // as a finaliser calling gc.collect() would
    EXPECT_TRUE(OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG);
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
}

__attribute__((noinline)) size_t block_of(uintptr_t d) {
    return static_cast<size_t>(reveal(d) - OX_STATE_MEM(area).gc_pool_start) / BYTES_PER_BLOCK;
}

// The highest block of the first area that is not free (0 when all are).
size_t highest_used_block() {
    const ox_state_mem_area_t &area = OX_STATE_MEM(area);
    for (size_t b = area.gc_alloc_table_byte_len * BLOCKS_PER_ATB; b-- > 0;) {
        if (((area.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3) != AT_FREE) {
            return b;
        }
    }
    return 0;
}

// A new VM keeps no root of the last one: its heap may lie where the old
// one was, and a stale word there would keep blocks alive.
TEST_F(GcTest, ANewVmStartsWithoutTheRootsOfTheLast) {
    uintptr_t d = make_garbage(32);
    place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), d, 0);
    place(reinterpret_cast<void **>(&OX_STATE_VM(vfs_mount_table)), d, 0);
    oxtest::vm_stop();
    oxtest::vm_start();
    EXPECT_EQ(OX_STATE_VM(rtc_time_source), OX_OBJ_NULL);
    EXPECT_EQ(OX_STATE_VM(vfs_mount_table), nullptr);
    EXPECT_EQ(OX_STATE_THREAD(gc_lock_depth), 0u);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), &OX_STATE_MEM(area));
}

// After a collection the sweep bound is the last block still in use, so the
// garbage above the last kept allocation no longer counts.
TEST_F(GcTest, LastUsedBlockIsTheLastKeptBlockAfterACollection) {
    uintptr_t kept = make_garbage(48);
    uintptr_t above = make_garbage(1024);
    ASSERT_GT(block_of(above), block_of(kept));
    EXPECT_GE(OX_STATE_MEM(area).gc_last_used_block, block_of(above) + 63);
    place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), kept, 0);
    collect_clean();
    EXPECT_EQ(kind_of(kept), unsigned{AT_HEAD});
    EXPECT_EQ(kind_of(above), unsigned{AT_FREE});
    EXPECT_EQ(OX_STATE_MEM(area).gc_last_used_block, highest_used_block());
    EXPECT_GE(OX_STATE_MEM(area).gc_last_used_block, block_of(kept) + 2);
    EXPECT_LT(OX_STATE_MEM(area).gc_last_used_block, block_of(above));
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
}

// The allocation front end: which blocks are scanned or finalised, and which
// variants raise (with which message) or give NULL when memory runs out.
TEST_F(GcTest, MallocFrontEndFlagsAndFailures) {
    struct Case {
        const char *name;
        void *(*fn)(size_t);
        bool scanned, finaliser, raises;
    };
    const Case cases[] = {
        {"m_malloc", m_malloc, true, false, true},
        {"m_malloc0", m_malloc0, true, false, true},
        {"m_malloc_maybe", m_malloc_maybe, true, false, false},
        {"m_malloc_without_collect", m_malloc_without_collect, false, false, true},
        {"m_malloc_maybe_without_collect", m_malloc_maybe_without_collect, false, false, false},
        {"m_malloc_with_finaliser", m_malloc_with_finaliser, true, true, true},
    };
    const size_t huge = size_t{1} << 30;
    for (const Case &c : cases) {
        uint8_t *p = static_cast<uint8_t *>(c.fn(40));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(gc_nbytes(p), 48u) << c.name;
        EXPECT_EQ(table_bit(p, false), c.scanned) << c.name;
        EXPECT_EQ(table_bit(p, true), c.finaliser) << c.name;
        gc_free(p);
        // Nothing asked: NULL, never an error.
        void *zero = &zero;
        EXPECT_EQ(oxtest::catch_raise([&] { zero = c.fn(0); }), OX_OBJ_NULL) << c.name;
        EXPECT_EQ(zero, nullptr) << c.name;
        void *r = &r;
        ox_obj_t exc = oxtest::catch_raise([&] { r = c.fn(huge); });
        if (c.raises) {
            ASSERT_NE(exc, OX_OBJ_NULL) << c.name;
            EXPECT_EQ(oxtest::exc_text(exc), "MemoryError: memory allocation failed, allocating 1073741824 bytes")
                << c.name;
        } else {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.name;
            EXPECT_EQ(r, nullptr) << c.name;
        }
        gc_lock();
        r = &r;
        exc = oxtest::catch_raise([&] { r = c.fn(16); });
        gc_unlock();
        if (c.raises) {
            ASSERT_NE(exc, OX_OBJ_NULL) << c.name;
            EXPECT_EQ(oxtest::exc_text(exc), "MemoryError: memory allocation failed, heap is locked") << c.name;
        } else {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.name;
            EXPECT_EQ(r, nullptr) << c.name;
        }
    }
}

TEST_F(GcTest, ReallocFrontEnd) {
    const size_t huge = size_t{1} << 30;
    uint8_t *p = static_cast<uint8_t *>(m_realloc(nullptr, 40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_TRUE(table_bit(p, false));
    memset(p, 0x11, 48);
    EXPECT_RAISES(m_realloc(p, huge), "MemoryError: memory allocation failed, allocating 1073741824 bytes");
    EXPECT_EQ(m_realloc_maybe(p, huge, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);  // a failed reallocation leaves the block as it was
    EXPECT_EQ(p[47], 0x11);
    gc_lock();
    EXPECT_RAISES(m_realloc(p, 64), "MemoryError: memory allocation failed, heap is locked");
    EXPECT_EQ(m_realloc_maybe(p, 64, true), nullptr);
    gc_unlock();
    EXPECT_EQ(m_realloc_maybe(p, 20, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    void *none = &none;
    EXPECT_EQ(oxtest::catch_raise([&] { none = m_realloc(p, 0); }), OX_OBJ_NULL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(kind_at(p), unsigned{AT_FREE});
    m_free(nullptr);
    void *q = m_malloc(16);
    m_free(q);
    EXPECT_EQ(kind_at(q), unsigned{AT_FREE});
}

// ---- Finalisers -------------------------------------------------------------------

struct fin_obj_t {
    ox_obj_base_t base;
    int id;
    void *other;
};

enum class FinMode { RECORD, ALLOCATE_CAUGHT, ALLOCATE_UNCAUGHT, RAISE, COLLECT, FREE_OTHER };

FinMode fin_mode;
std::vector<int> fin_ids;
std::vector<unsigned> fin_other_kinds;
std::vector<std::string> fin_errors;
ox_obj_t fin_raise_obj;

ox_obj_t fin_del(ox_obj_t self_in) {
    fin_obj_t *self = static_cast<fin_obj_t *>(OX_OBJ_TO_PTR(self_in));
    fin_ids.push_back(self->id);
    if (self->other != nullptr) {
        fin_other_kinds.push_back(kind_at(self->other));
    }
    switch (fin_mode) {
        case FinMode::ALLOCATE_CAUGHT: {
            EXPECT_EQ(gc_alloc(16, 0), nullptr);
            ox_obj_t exc = oxtest::catch_raise([] { m_malloc(16); });
            fin_errors.push_back(exc == OX_OBJ_NULL ? "no error" : oxtest::exc_text(exc));
            break;
        }
        case FinMode::ALLOCATE_UNCAUGHT:
            m_malloc(16);
            break;
        case FinMode::RAISE:
            nlr_raise(fin_raise_obj);
        case FinMode::COLLECT:
            gc_collect();
            break;
        case FinMode::FREE_OTHER:
            // Growing is refused during a collection; freeing is not,
            // unless the heap is also locked.
            EXPECT_EQ(gc_realloc(self->other, 64, true), nullptr);
            gc_free(self->other);
            fin_other_kinds.push_back(kind_at(self->other));
            break;
        case FinMode::RECORD:
            break;
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(fin_del_obj, fin_del);
const ox_rom_map_elem_t fin_locals_table[] = {{OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&fin_del_obj)}};
OX_DEFINE_CONST_DICT(fin_locals_dict, fin_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(test_type_fin, OX_QSTR_object, OX_TYPE_FLAG_NONE, locals_dict, &fin_locals_dict);

// A type whose attribute lookup raises, so that looking up its finaliser fails.
void bad_lookup_attr(ox_obj_t, qstr, ox_obj_t *) { ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("no lookup")); }
OX_DEFINE_CONST_OBJ_TYPE(test_type_bad_lookup, OX_QSTR_object, OX_TYPE_FLAG_NONE, attr, bad_lookup_attr);

// An object that raises when printed, so that reporting an error that
// carries it fails.
void bad_print(const ox_print_t *, ox_obj_t, ox_print_kind_t) {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("no print"));
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_bad_print, OX_QSTR_object, OX_TYPE_FLAG_NONE, print, bad_print);
const ox_obj_base_t bad_print_obj = {&test_type_bad_print};

__attribute__((noinline)) uintptr_t make_fin(int id, const ox_obj_type_t *type = &test_type_fin,
                                             void *other = nullptr) {
    fin_obj_t *o = ox_obj_malloc_with_finaliser(fin_obj_t, type);
    o->id = id;
    o->other = other;
    return disguise(o);
}

__attribute__((noinline)) uintptr_t make_fin_with_other(int id, uintptr_t *other_out) {
    uint8_t *other = static_cast<uint8_t *>(gc_alloc(32, GC_ALLOC_FLAG_NO_SCAN));
    memset(other, 0x33, 32);
    *other_out = disguise(other);
    return make_fin(id, &test_type_fin, other);
}

class FinaliserTest : public GcTest {
   protected:
    void SetUp() override {
        GcTest::SetUp();
        fin_mode = FinMode::RECORD;
        fin_ids.clear();
        fin_other_kinds.clear();
        fin_errors.clear();
        fin_raise_obj = OX_OBJ_NULL;
    }
    void TearDown() override {
        fin_mode = FinMode::RECORD;  // for the finalisers of the VM's end
        GcTest::TearDown();
    }
    // The collection completed: the heap is unlocked and allocates again.
    void expect_heap_usable() {
        EXPECT_EQ(OX_STATE_THREAD(gc_lock_depth), 0u);
        void *p = gc_alloc(16, 0);
        EXPECT_NE(p, nullptr);
        gc_free(p);
    }
};

TEST_F(FinaliserTest, UnreachableObjectsAreFinalisedOnce) {
    std::vector<uintptr_t> objs;
    for (int i = 0; i < 5; i++) {
        objs.push_back(make_fin(i));
    }
    uintptr_t kept = make_fin(100);
    place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), kept, 0);
    collect_clean();
    std::sort(fin_ids.begin(), fin_ids.end());
    EXPECT_EQ(fin_ids, (std::vector<int>{0, 1, 2, 3, 4}));
    for (uintptr_t d : objs) {
        EXPECT_EQ(kind_of(d), unsigned{AT_FREE});
    }
    EXPECT_EQ(kind_of(kept), unsigned{AT_HEAD});
    collect_clean();
    EXPECT_EQ(fin_ids.size(), 5u);
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
    collect_clean();
    EXPECT_EQ(fin_ids.size(), 6u);
    EXPECT_EQ(fin_ids.back(), 100);
}

TEST_F(FinaliserTest, FinalisersRunBeforeAnythingIsFreed) {
    uintptr_t other;
    make_fin_with_other(7, &other);
    collect_clean();
    ASSERT_EQ(fin_ids, std::vector<int>{7});
    ASSERT_EQ(fin_other_kinds.size(), 1u);
    EXPECT_EQ(fin_other_kinds[0], unsigned{AT_HEAD});
    EXPECT_EQ(kind_of(other), unsigned{AT_FREE});
}

TEST_F(FinaliserTest, AllocationInAFinaliserFailsWithHeapLocked) {
    fin_mode = FinMode::ALLOCATE_CAUGHT;
    make_fin(1);
    collect_clean();
    ASSERT_EQ(fin_errors.size(), 1u);
    EXPECT_EQ(fin_errors[0], "MemoryError: memory allocation failed, heap is locked");
    expect_heap_usable();
}

TEST_F(FinaliserTest, UncaughtErrorIsReportedAndTheCollectionCompletes) {
    fin_mode = FinMode::ALLOCATE_UNCAUGHT;
    make_fin(1);
    make_fin(2);
    ::testing::internal::CaptureStdout();
    collect_clean();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::sort(fin_ids.begin(), fin_ids.end());
    EXPECT_EQ(fin_ids, (std::vector<int>{1, 2}));
    EXPECT_NE(out.find("MemoryError: memory allocation failed, heap is locked"), std::string::npos) << out;
    expect_heap_usable();
}

TEST_F(FinaliserTest, FailingLookupOrReportLeavesTheHeapUsable) {
    // Made before the collection: nothing can be allocated during it.
    ox_obj_t arg = OX_OBJ_FROM_PTR(&bad_print_obj);
    fin_raise_obj = ox_obj_new_exception_args(&ox_type_ValueError, 1, &arg);
    OX_STATE_VM(rtc_time_source) = fin_raise_obj;
    struct Case {
        const char *name;
        const ox_obj_type_t *type;
        FinMode mode;
    };
    const Case cases[] = {{"lookup raises", &test_type_bad_lookup, FinMode::RECORD},
                          {"report raises", &test_type_fin, FinMode::RAISE}};
    for (const Case &c : cases) {
        fin_ids.clear();
        fin_mode = c.mode;
        uintptr_t bad = make_fin(1, c.type);
        make_fin(2);
        ::testing::internal::CaptureStdout();
        wipe_stack();
        ox_obj_t escaped = oxtest::catch_raise([] { collect_after_wipe(); });
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(escaped, OX_OBJ_NULL) << c.name << ": a raise left the collection";
        EXPECT_EQ(kind_of(bad), unsigned{AT_FREE}) << c.name;
        // The normal finaliser ran whatever the other did.
        EXPECT_NE(std::find(fin_ids.begin(), fin_ids.end(), 2), fin_ids.end()) << c.name;
        expect_heap_usable();
    }
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
}

TEST_F(FinaliserTest, AFinaliserMayFreeUnlessTheHeapIsLocked) {
    fin_mode = FinMode::FREE_OTHER;
    for (bool locked : {false, true}) {
        fin_ids.clear();
        fin_other_kinds.clear();
        uintptr_t other;
        make_fin_with_other(3, &other);
        if (locked) {
            gc_lock();
        }
        collect_clean();
        if (locked) {
            gc_unlock();
        }
        ASSERT_EQ(fin_ids, std::vector<int>{3});
        ASSERT_EQ(fin_other_kinds.size(), 2u);
        EXPECT_EQ(fin_other_kinds[0], unsigned{AT_HEAD});
        EXPECT_EQ(fin_other_kinds[1], locked ? unsigned{AT_HEAD} : unsigned{AT_FREE}) << "locked " << locked;
        EXPECT_EQ(kind_of(other), unsigned{AT_FREE});  // the sweep frees it either way
        expect_heap_usable();
    }
}

TEST_F(FinaliserTest, CollectingFromAFinaliserDoesNothing) {
    fin_mode = FinMode::COLLECT;
    make_fin(1);
    collect_clean();
    EXPECT_EQ(fin_ids, std::vector<int>{1});
    expect_heap_usable();
}

TEST_F(FinaliserTest, DeinitFinalisesEverything) {
    uintptr_t kept = make_fin(5);
    place(reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source)), kept, 0);
    gc_deinit();
    EXPECT_EQ(fin_ids, std::vector<int>{5});
    EXPECT_FALSE(gc_alloc_possible());
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
}

// ---- Areas from the outer heap ------------------------------------------------------

class GcOuterTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start_outer(); }
    void TearDown() override { oxtest::vm_stop(); }
};

size_t heap_total() {
    gc_info_t info;
    gc_info(&info);
    return info.total;
}

// Allocates 64-byte links of a chain (rooted in the state record when
// rooted is set, garbage otherwise) until the heap has grown or max links
// have been made; returns the links made.
__attribute__((noinline)) size_t fill(bool rooted, size_t max, std::vector<uintptr_t> *links) {
    size_t total = heap_total();
    void **slot = reinterpret_cast<void **>(&OX_STATE_VM(rtc_time_source));
    size_t n = 0;
    while (n < max && heap_total() == total) {
        void **link = static_cast<void **>(gc_alloc(64, 0));
        if (link == nullptr) {
            break;
        }
        if (rooted) {
            link[0] = *slot;
            *slot = link;
        }
        links->push_back(disguise(link));
        n++;
    }
    return n;
}

TEST_F(GcOuterTest, HeapGrowsWhenFullAndGivesAreasBackWhenEmpty) {
    size_t total0 = heap_total();
    size_t outer0 = port_heap_get_largest_free_size();
    std::vector<uintptr_t> links;
    fill(true, 100000, &links);
    ASSERT_EQ(area_count(), 2u);
    EXPECT_GE(heap_total(), 2 * total0);  // a new area at least doubles the heap
    EXPECT_LT(port_heap_get_largest_free_size(), outer0);
    collect_clean();
    EXPECT_EQ(area_count(), 2u);  // still in use
    for (uintptr_t d : links) {
        ASSERT_EQ(kind_of(d), unsigned{AT_HEAD});
    }
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
    collect_clean();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(heap_total(), total0);
    EXPECT_EQ(port_heap_get_largest_free_size(), outer0);
    EXPECT_FALSE(gc_ptr_on_heap(reveal(links.back())));
}

TEST_F(GcOuterTest, AutoCollectDecidesBetweenCollectingAndGrowing) {
    for (bool auto_collect : {true, false}) {
        oxtest::vm_stop();
        oxtest::vm_start_outer();
        OX_STATE_MEM(gc_auto_collect_enabled) = auto_collect;
        size_t total0 = heap_total();
        std::vector<uintptr_t> garbage;
        // Three heaps' worth of garbage: it fits only if collections free it.
        fill(false, 3 * total0 / 64, &garbage);
        if (auto_collect) {
            EXPECT_EQ(heap_total(), total0);
            EXPECT_EQ(area_count(), 1u);
            EXPECT_EQ(garbage.size(), 3 * total0 / 64);
        } else {
            EXPECT_EQ(area_count(), 2u);
            // The first area's garbage was never collected.
            for (uintptr_t d : garbage) {
                if (area_containing(reveal(d)) == &OX_STATE_MEM(area)) {
                    ASSERT_EQ(kind_of(d), unsigned{AT_HEAD});
                }
            }
        }
    }
}

// Z(b): the bytes an added area needs for b blocks, with its record and
// tables, as the heap estimates it.
size_t area_bytes_for(size_t b) {
    size_t r = (b + 3) / 4 * 4;
    return (16 * r + r / 4 + 2 * ((r + 7) / 8) + 68) / 16 * 16;
}

// Leaves exactly `bytes` as the outer heap's largest free size.
void *leave_outer_free(size_t bytes) {
    size_t largest = port_heap_get_largest_free_size();
    void *filler = port_malloc(largest - bytes - 8, false);
    EXPECT_NE(filler, nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), bytes);
    return filler;
}

TEST_F(GcOuterTest, AnAreaOfTheEstimatedSizeHoldsTheRequest) {
    const size_t block_counts[] = {600, 1000, 1001, 1002, 1003, 2047};
    for (size_t n : block_counts) {
        for (int short_by : {0, 16}) {
            oxtest::vm_stop();
            oxtest::vm_start_outer();
            OX_STATE_MEM(gc_auto_collect_enabled) = 0;
            void *filler = leave_outer_free(area_bytes_for(n) - static_cast<size_t>(short_by));
            void *p = gc_alloc(n * BYTES_PER_BLOCK, 0);
            if (short_by == 0) {
                EXPECT_NE(p, nullptr) << n << " blocks";
                EXPECT_EQ(area_count(), 2u);
            } else {
                EXPECT_EQ(p, nullptr) << n << " blocks";
                EXPECT_EQ(area_count(), 1u);
            }
            port_free(filler);
        }
    }
}

// The allocation-table length of the layout rule for tables from start and
// a pool that ends at end (already on a block boundary): A = (T - 1) * 8 /
// 528, lowered while the tables would reach the pool.
size_t layout_atb_len(const uint8_t *start, const uint8_t *end) {
    size_t t = static_cast<size_t>(end - start);
    size_t a = t > 0 ? (t - 1) * 8 / 528 : 0;
    while (a > 0 && a + 1 + 2 * ((4 * a + 7) / 8) + 64 * a > t) {
        a--;
    }
    return a;
}

size_t largest_free_run() {
    gc_info_t info;
    gc_info(&info);
    return info.max_free;
}

// An added area takes Z(blocks of the whole heap), at least Z(request), at
// most the outer heap's largest free block; its record comes first and its
// tables follow it.
TEST_F(GcOuterTest, AddedAreaIsSizedFromTheHeapAndTheOuterHeap) {
    for (bool short_outer : {false, true}) {
        oxtest::vm_stop();
        oxtest::vm_start_outer();
        OX_STATE_MEM(gc_auto_collect_enabled) = 0;
        size_t heap_blocks = OX_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        // Most of the first area taken, so that the request is much smaller
        // than the heap yet does not fit what is left.
        ASSERT_NE(gc_alloc((largest_free_run() - 100) * BYTES_PER_BLOCK, 0), nullptr);
        size_t n = largest_free_run() + 1;
        ASSERT_LT(area_bytes_for(n) + 64, area_bytes_for(heap_blocks));
        size_t size = std::max(area_bytes_for(heap_blocks), area_bytes_for(n));
        void *filler = nullptr;
        if (short_outer) {
            size = area_bytes_for(n) + 64;
            filler = leave_outer_free(size);
        }
        void *p = gc_alloc(n * BYTES_PER_BLOCK, 0);
        ASSERT_NE(p, nullptr) << "short " << short_outer;
        ASSERT_EQ(area_count(), 2u);
        const ox_state_mem_area_t *added = OX_STATE_MEM(area).next;
        EXPECT_EQ(area_containing(p), added);
        const uint8_t *mem = reinterpret_cast<const uint8_t *>(added);
        EXPECT_EQ(added->next, nullptr);
        EXPECT_EQ(added->gc_alloc_table_start, mem + sizeof(ox_state_mem_area_t));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(added->gc_pool_end), (reinterpret_cast<uintptr_t>(mem) + size) & ~uintptr_t{15})
            << "short " << short_outer;
        EXPECT_EQ(added->gc_alloc_table_byte_len, layout_atb_len(added->gc_alloc_table_start, added->gc_pool_end));
        EXPECT_EQ(OX_STATE_MEM(area_pool_min), std::min(OX_STATE_MEM(area).gc_pool_start, added->gc_pool_start));
        EXPECT_EQ(OX_STATE_MEM(area_pool_max), std::max(OX_STATE_MEM(area).gc_pool_end, added->gc_pool_end));
        if (short_outer) {
            port_free(filler);
        }
    }
}

// With automatic collection off, takes single blocks until the first area
// is full and one lands in a newly added area; returns that one.
__attribute__((noinline)) uint8_t *fill_first_area_with_singles(std::vector<uint8_t *> *in_first) {
    for (;;) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(16, 0));
        if (p == nullptr || area_containing(p) != &OX_STATE_MEM(area)) {
            return p;
        }
        in_first->push_back(p);
    }
}

TEST_F(GcOuterTest, SearchStartsAtTheLastFreeAreaUntilAnEarlierOneFrees) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<uint8_t *> first;
    uint8_t *in_second = fill_first_area_with_singles(&first);
    ASSERT_NE(in_second, nullptr);
    ASSERT_EQ(area_count(), 2u);
    ox_state_mem_area_t *second = OX_STATE_MEM(area).next;
    EXPECT_EQ(in_second, second->gc_pool_start);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), second);
    uint8_t *next = static_cast<uint8_t *>(gc_alloc(16, 0));
    EXPECT_EQ(next, in_second + 16);
    // A free in the area where the search starts keeps it there.
    gc_free(next);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), second);
    EXPECT_EQ(gc_alloc(16, 0), next);
    // A free in another area sends the search back to the first area.
    uint8_t *q = first[first.size() / 2];
    gc_free(q);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), &OX_STATE_MEM(area));
    EXPECT_LE(OX_STATE_MEM(area).gc_last_free_atb_index,
              static_cast<size_t>(q - OX_STATE_MEM(area).gc_pool_start) / (BLOCKS_PER_ATB * BYTES_PER_BLOCK));
    EXPECT_EQ(gc_alloc(16, 0), q);
    EXPECT_EQ(gc_alloc(16, 0), next + 16);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), second);
}

// A run of free blocks ends with its area: free blocks at the end of one
// area and the start of the next are two runs.
TEST_F(GcOuterTest, InfoEndsFreeRunsWithTheirArea) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<uint8_t *> first;
    uint8_t *p = fill_first_area_with_singles(&first);
    ASSERT_NE(p, nullptr);
    ox_state_mem_area_t *second = OX_STATE_MEM(area).next;
    while (p != second->gc_pool_end - 16) {
        p = static_cast<uint8_t *>(gc_alloc(16, 0));
        ASSERT_EQ(area_containing(p), second);
    }
    gc_info_t info;
    gc_info(&info);
    size_t total = info.total;
    EXPECT_EQ(info.free, 0u);
    EXPECT_EQ(info.max_free, 0u);
    // The last three blocks of the first area and the first two of the
    // second are single-block allocations.
    uint8_t *end1 = OX_STATE_MEM(area).gc_pool_end;
    uint8_t *singles[] = {end1 - 48, end1 - 32, end1 - 16, second->gc_pool_start, second->gc_pool_start + 16};
    for (uint8_t *b : singles) {
        ASSERT_EQ(gc_nbytes(b), 16u);
        gc_free(b);
    }
    gc_info(&info);
    EXPECT_EQ(info.total, total);
    EXPECT_EQ(info.free, 5u * 16);
    EXPECT_EQ(info.used, total - 5 * 16);
    EXPECT_EQ(info.max_free, 3u);
}

TEST_F(GcOuterTest, FreeObjWherever) {
    size_t outer = port_heap_get_largest_free_size();
    void *outer_block = port_malloc(100, false);
    void *heap_block = gc_alloc(32, 0);
    ferndrive_free_obj(ox_const_none);
    ferndrive_free_obj(nullptr);
    ferndrive_free_obj(heap_block);
    EXPECT_EQ(kind_at(heap_block), unsigned{AT_FREE});
    ferndrive_free_obj(outer_block);
    EXPECT_EQ(port_heap_get_largest_free_size(), outer);
}

TEST(PortHeap, SpansTheSimulatedRam) {
    struct Case {
        size_t ram;  // 0: the board's default region
        size_t expect;
    };
    const Case cases[] = {{0, SIM_RAM_DEFAULT_BYTES}, {2 * 1024 * 1024, 2 * 1024 * 1024}, {0, SIM_RAM_DEFAULT_BYTES}};
    for (const Case &c : cases) {
        sim_ram_set_size(c.ram);
        port_heap_init();
        size_t largest = port_heap_get_largest_free_size();
        // All of it but the pool's own bookkeeping.
        EXPECT_LT(largest, c.expect);
        EXPECT_GT(largest, c.expect - 4096);
        void *p = port_malloc(largest, true);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(port_malloc(1, false), nullptr);
        port_free(p);
        EXPECT_EQ(port_heap_get_largest_free_size(), largest);
    }
}

// ---- Outside a VM -------------------------------------------------------------------

// Power-on state: no heap has ever been set up.
void power_on_state() {
    memset(&ox_state_ctx.mem, 0, sizeof(ox_state_ctx.mem));
    ox_state_ctx.thread.gc_lock_depth = 0;
}

TEST(GcDeathTest, AllocationBeforeAnyHeapResetsIntoSafeMode) {
    const auto exit_code = ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    EXPECT_EXIT(
        {
            power_on_state();
            gc_alloc(16, 0);
        },
        exit_code, "");
    EXPECT_EXIT(
        {
            power_on_state();
            m_malloc(1);
        },
        exit_code, "");
    power_on_state();
    EXPECT_EQ(gc_alloc(0, 0), nullptr);  // nothing asked, nothing done
}

}  // namespace
