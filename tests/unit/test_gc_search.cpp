// The allocation search against the plain first-fit rule: random
// allocations, frees, reallocations and collections over a heap that grows
// into the outer heap, each allocation checked against a scan of the
// allocation tables from the areas' hints. The search skips stretches and
// remembers where runs of each size cannot be; none of that may change which
// block it returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/vm.h"

namespace {

unsigned kind_of(const ox_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}

// The block the rule gives for n blocks, or NULL when no area has room.
void *reference_first_fit(size_t n) {
    for (ox_state_mem_area_t *area = OX_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        size_t n_total = area->gc_alloc_table_byte_len * 4;
        size_t run = 0;
        for (size_t b = area->gc_last_free_atb_index * 4; b < n_total; b++) {
            if (kind_of(area, b) != AT_FREE) {
                run = 0;
            } else if (++run == n) {
                return area->gc_pool_start + (b + 1 - n) * BYTES_PER_BLOCK;
            }
        }
    }
    return nullptr;
}

// Request sizes in blocks: many small ones, some of each larger class (or,
// for a heap of small objects, mostly one to three blocks).
size_t random_blocks(std::mt19937 &rng, bool small) {
    unsigned r = rng() % 100;
    if (small) {
        return r < 90 ? 1 + r % 3 : 4 + rng() % 30;
    }
    if (r < 30) {
        return 1;
    }
    if (r < 70) {
        return 2 + rng() % 16;
    }
    if (r < 95) {
        return 18 + rng() % 200;
    }
    return 200 + rng() % 1500;
}

class GcSearchTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start_outer(); }
    void TearDown() override {
        OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
        oxtest::vm_stop();
    }
};

TEST_F(GcSearchTest, EveryAllocationIsTheRulesFirstFit) {
    constexpr size_t kLiveMax = 400;
    constexpr size_t kLiveBytesMax = 160 * 1024;
    for (int round = 0; round < 4; round++) {
        const bool auto_collect = round % 2 != 0;
        const bool small = round >= 2;
        oxtest::vm_stop();
        oxtest::vm_start_outer();
        OX_STATE_MEM(gc_auto_collect_enabled) = auto_collect;
        std::mt19937 rng(auto_collect ? 7 : 11);
        // The live allocations, held in a heap array that the state record
        // roots, so collections keep them.
        void **live = static_cast<void **>(gc_alloc(kLiveMax * sizeof(void *), 0));
        ASSERT_NE(live, nullptr);
        OX_STATE_VM(rtc_time_source) = OX_OBJ_FROM_PTR(live);
        std::vector<size_t> sizes;
        size_t live_bytes = 0;
        size_t checked = 0;
        for (int step = 0; step < 6000; step++) {
            unsigned op = rng() % 100;
            if (op < 55 && sizes.size() < kLiveMax) {
                size_t n = random_blocks(rng, small);
                if (live_bytes + n * BYTES_PER_BLOCK > kLiveBytesMax) {
                    continue;
                }
                void *expected = reference_first_fit(n);
                // Any byte count that needs the n blocks.
                size_t n_bytes = n * BYTES_PER_BLOCK - rng() % BYTES_PER_BLOCK;
                void *p = gc_alloc(n_bytes, rng() % 2 ? unsigned{GC_ALLOC_FLAG_NO_SCAN} : 0u);
                ASSERT_NE(p, nullptr) << "step " << step;
                if (expected != nullptr) {
                    // No room means a collection or a new area first; the
                    // rule then searches tables this test did not see.
                    ASSERT_EQ(p, expected) << "round " << round << ", step " << step << ", " << n << " blocks";
                    checked++;
                }
                live[sizes.size()] = p;
                sizes.push_back(n);
                live_bytes += n * BYTES_PER_BLOCK;
            } else if (op < 85 && !sizes.empty()) {
                size_t i = rng() % sizes.size();
                gc_free(live[i]);
                live_bytes -= sizes[i] * BYTES_PER_BLOCK;
                live[i] = live[sizes.size() - 1];
                live[sizes.size() - 1] = nullptr;
                sizes[i] = sizes.back();
                sizes.pop_back();
            } else if (op < 98 && !sizes.empty()) {
                size_t i = rng() % sizes.size();
                size_t n = rng() % 2 ? 1 + sizes[i] / 2 : sizes[i] + 1 + rng() % 8;
                void *p = gc_realloc(live[i], n * BYTES_PER_BLOCK, true);
                ASSERT_NE(p, nullptr);
                live_bytes = live_bytes - sizes[i] * BYTES_PER_BLOCK + n * BYTES_PER_BLOCK;
                live[i] = p;
                sizes[i] = n;
            } else {
                gc_collect();
            }
        }
        EXPECT_GT(checked, 1500u);
        OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
    }
}

// A long stretch of small holes in front of the free end: a request too big
// for every hole still gets the first run that fits, after the holes, and
// one that fits a hole gets the lowest such hole even after frees and
// collections between the searches.
TEST_F(GcSearchTest, HolesInFrontOfTheFreeEnd) {
    OX_STATE_MEM(gc_auto_collect_enabled) = false;
    constexpr size_t kPairs = 150;
    void **keep = static_cast<void **>(gc_alloc(kPairs * sizeof(void *), 0));
    ASSERT_NE(keep, nullptr);
    OX_STATE_VM(rtc_time_source) = OX_OBJ_FROM_PTR(keep);
    // Alternate kept single blocks and freed ones: 150 one-block holes.
    for (size_t i = 0; i < kPairs; i++) {
        keep[i] = gc_alloc(BYTES_PER_BLOCK, 0);
        void *hole = gc_alloc(BYTES_PER_BLOCK, 0);
        gc_free(hole);
    }
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 40; i++) {
            void *expected = reference_first_fit(2);
            void *p = gc_alloc(2 * BYTES_PER_BLOCK, 0);
            ASSERT_EQ(p, expected) << "round " << round << ", pair " << i;
        }
        // Two neighbouring holes merge into a run that a pair fits.
        gc_free(keep[10 + round]);
        void *expected = reference_first_fit(2);
        EXPECT_EQ(gc_alloc(2 * BYTES_PER_BLOCK, 0), expected);
        keep[10 + round] = gc_alloc(BYTES_PER_BLOCK, 0);
        gc_collect();
    }
    OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
}

}  // namespace
