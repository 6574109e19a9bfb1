// The outer-heap allocator: random allocation and free sequences checked
// against a model of the live blocks, the largest-free report, merging back
// to one block, and the edges of pool creation and requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

struct Live {
    uint8_t *ptr;
    size_t size;
    uint8_t fill;
};

class TlsfTest : public ::testing::Test {
   protected:
    void make_pool(size_t bytes, size_t offset = 0) {
        mem.assign(bytes + 64, 0);
        pool = tlsf_create_with_pool(mem.data() + offset, bytes);
        ASSERT_NE(pool, nullptr);
        lo = reinterpret_cast<uintptr_t>(mem.data() + offset);
        hi = lo + bytes;
    }

    // The largest size granted must be granted, and one byte more refused.
    void expect_largest_exact() {
        size_t largest = tlsf_largest_free(pool);
        if (largest == 0) {
            return;
        }
        void *p = tlsf_malloc(pool, largest);
        ASSERT_NE(p, nullptr) << "largest free " << largest << " was not granted";
        EXPECT_EQ(tlsf_malloc(pool, largest + 1), nullptr);
        tlsf_free(pool, p);
        EXPECT_EQ(tlsf_largest_free(pool), largest);
    }

    // No two live blocks overlap, each lies in the pool, is aligned and
    // still holds its fill pattern.
    void expect_model_intact(std::vector<Live> &live) {
        std::vector<Live> sorted = live;
        std::sort(sorted.begin(), sorted.end(), [](const Live &a, const Live &b) { return a.ptr < b.ptr; });
        for (size_t i = 0; i < sorted.size(); i++) {
            uintptr_t a = reinterpret_cast<uintptr_t>(sorted[i].ptr);
            ASSERT_EQ(a % TLSF_ALIGN, 0u);
            ASSERT_GE(a, lo);
            ASSERT_LE(a + sorted[i].size, hi);
            ASSERT_GE(tlsf_block_size(sorted[i].ptr), sorted[i].size);
            if (i + 1 < sorted.size()) {
                ASSERT_LE(a + sorted[i].size, reinterpret_cast<uintptr_t>(sorted[i + 1].ptr));
            }
            for (size_t k = 0; k < sorted[i].size; k++) {
                ASSERT_EQ(sorted[i].ptr[k], sorted[i].fill) << "block data changed";
            }
        }
    }

    std::vector<uint8_t> mem;
    tlsf_t pool = nullptr;
    uintptr_t lo = 0, hi = 0;
};

TEST_F(TlsfTest, RandomSequencesMatchTheModelAndMergeBackToOneBlock) {
    for (unsigned seed = 1; seed <= 8; seed++) {
        make_pool(256 * 1024, seed % 8);  // also unaligned pool starts
        size_t initial = tlsf_largest_free(pool);
        tlsf_stats_t st;
        tlsf_stats(pool, &st);
        ASSERT_EQ(st.free_blocks, 1u);
        std::mt19937 rng(seed);
        std::vector<Live> live;
        for (int step = 0; step < 3000; step++) {
            bool do_alloc = live.empty() || rng() % 100 < 55;
            if (do_alloc) {
                size_t size;
                switch (rng() % 4) {
                    case 0: size = 1 + rng() % 24; break;
                    case 1: size = 1 + rng() % 300; break;
                    case 2: size = 1 + rng() % 5000; break;
                    default: size = 1 + rng() % 40000; break;
                }
                uint8_t *p = static_cast<uint8_t *>(tlsf_malloc(pool, size));
                if (p == nullptr) {
                    // Refused only when no free block is large enough.
                    ASSERT_LT(tlsf_largest_free(pool), size);
                    continue;
                }
                uint8_t fill = static_cast<uint8_t>(rng());
                memset(p, fill, size);
                live.push_back({p, size, fill});
            } else {
                size_t i = rng() % live.size();
                tlsf_free(pool, live[i].ptr);
                live.erase(live.begin() + static_cast<long>(i));
            }
            ASSERT_TRUE(tlsf_check(pool)) << "seed " << seed << " step " << step;
            if (step % 97 == 0) {
                expect_model_intact(live);
                expect_largest_exact();
                tlsf_stats(pool, &st);
                ASSERT_EQ(st.used_blocks, live.size());
                ASSERT_EQ(st.free_bytes + st.used_bytes, st.pool_bytes);
            }
        }
        expect_model_intact(live);
        std::shuffle(live.begin(), live.end(), rng);
        for (const Live &l : live) {
            tlsf_free(pool, l.ptr);
            ASSERT_TRUE(tlsf_check(pool));
        }
        tlsf_stats(pool, &st);
        EXPECT_EQ(st.free_blocks, 1u);
        EXPECT_EQ(st.used_blocks, 0u);
        EXPECT_EQ(tlsf_largest_free(pool), initial);
    }
}

// A block of exactly the largest free size is found even when it sits in
// a size class that holds larger sizes too (the class is searched).
TEST_F(TlsfTest, LargestFreeIsGrantedForEverySize) {
    make_pool(64 * 1024);
    size_t initial = tlsf_largest_free(pool);
    for (size_t filler = 1; filler < 9000; filler += 37) {
        void *f = tlsf_malloc(pool, filler);
        ASSERT_NE(f, nullptr);
        expect_largest_exact();
        tlsf_free(pool, f);
        ASSERT_EQ(tlsf_largest_free(pool), initial);
    }
}

TEST_F(TlsfTest, FreeMergesWithBothNeighbours) {
    make_pool(16 * 1024);
    size_t initial = tlsf_largest_free(pool);
    void *a = tlsf_malloc(pool, 100);
    void *b = tlsf_malloc(pool, 200);
    void *c = tlsf_malloc(pool, 300);
    void *d = tlsf_malloc(pool, 400);  // keeps c's right side used
    ASSERT_TRUE(a && b && c && d);
    tlsf_stats_t st;
    tlsf_free(pool, a);
    tlsf_free(pool, c);
    tlsf_stats(pool, &st);
    EXPECT_EQ(st.free_blocks, 3u);  // a, c, and the rest after d
    tlsf_free(pool, b);             // joins a and c
    tlsf_stats(pool, &st);
    EXPECT_EQ(st.free_blocks, 2u);
    // The merged a+b+c block can be handed out again whole.
    void *abc = tlsf_malloc(pool, 600);
    EXPECT_EQ(abc, a);
    tlsf_free(pool, abc);
    tlsf_free(pool, d);
    tlsf_stats(pool, &st);
    EXPECT_EQ(st.free_blocks, 1u);
    EXPECT_EQ(tlsf_largest_free(pool), initial);
    EXPECT_TRUE(tlsf_check(pool));
}

TEST_F(TlsfTest, EdgeRequests) {
    make_pool(8 * 1024);
    EXPECT_EQ(tlsf_malloc(pool, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(pool, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_malloc(pool, SIZE_MAX - 7), nullptr);
    EXPECT_EQ(tlsf_malloc(pool, tlsf_largest_free(pool) + 1), nullptr);
    tlsf_free(pool, nullptr);
    void *p = tlsf_malloc(pool, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(tlsf_block_size(p), 1u);
    tlsf_free(pool, p);
    tlsf_free(pool, p);  // a second free of the same block changes nothing
    EXPECT_TRUE(tlsf_check(pool));
    tlsf_stats_t st;
    tlsf_stats(pool, &st);
    EXPECT_EQ(st.free_blocks, 1u);
    EXPECT_EQ(tlsf_malloc(nullptr, 16), nullptr);
    EXPECT_EQ(tlsf_largest_free(nullptr), 0u);
}

TEST_F(TlsfTest, FullPoolReportsZeroAndRecovers) {
    make_pool(4 * 1024);
    std::vector<void *> blocks;
    while (void *p = tlsf_malloc(pool, 24)) {
        blocks.push_back(p);
    }
    while (size_t largest = tlsf_largest_free(pool)) {
        void *p = tlsf_malloc(pool, largest);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    EXPECT_EQ(tlsf_malloc(pool, 1), nullptr);
    EXPECT_TRUE(tlsf_check(pool));
    for (void *p : blocks) {
        tlsf_free(pool, p);
    }
    tlsf_stats_t st;
    tlsf_stats(pool, &st);
    EXPECT_EQ(st.free_blocks, 1u);
}

TEST(TlsfCreate, TooSmallOrMissingMemory) {
    alignas(16) static uint8_t small[64];
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(small, sizeof(small)), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(small, 0), nullptr);
}

}  // namespace
