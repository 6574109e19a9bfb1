// The byte ring buffer: full capacity usable, refusals when full or empty,
// wrap-around order, and allocation from the collected heap.
#include <gtest/gtest.h>

#include <vector>

#include "py/ringbuf.h"
#include "tests/unit/support/vm.h"

namespace {

// Each row offers at least as many bytes as are free, so each ends with a full ring. Only the
// counts are checked here; the bytes are not read back.
TEST(Ringbuf, PutNStoresWhatFits) {
    struct {
        size_t size, prefill, put;
        size_t want_stored;
    } cases[] = {
        {8, 4, 10, 4},  // 4 free: 4 of 10 stored
        {8, 0, 8, 8},   // the whole capacity is usable
        {8, 0, 9, 8},
        {8, 8, 3, 0},
        {1, 0, 2, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", prefill " << c.prefill << ", put " << c.put);
        std::vector<uint8_t> mem(c.size);
        ringbuf_t r;
        ASSERT_TRUE(ringbuf_init(&r, mem.data(), c.size));
        for (size_t i = 0; i < c.prefill; i++) {
            ASSERT_EQ(ringbuf_put(&r, static_cast<uint8_t>(0xa0 + i)), 0);
        }
        std::vector<uint8_t> data(c.put);
        for (size_t i = 0; i < c.put; i++) {
            data[i] = static_cast<uint8_t>(i + 1);
        }
        EXPECT_EQ(ringbuf_put_n(&r, data.data(), data.size()), c.want_stored);
        EXPECT_EQ(ringbuf_num_filled(&r), c.prefill + c.want_stored);
        EXPECT_EQ(ringbuf_num_empty(&r), c.size - c.prefill - c.want_stored);
        EXPECT_EQ(ringbuf_put(&r, 0xff), ringbuf_num_empty(&r) > 0 ? 0 : -1);
    }
}

TEST(Ringbuf, EmptyAndFull) {
    uint8_t mem[8];
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_init(&r, mem, sizeof(mem)));
    EXPECT_EQ(ringbuf_get(&r), -1);
    uint8_t out[4];
    // The bulk read reports an empty ring as a count of 0, where the single-byte read returns -1.
    EXPECT_EQ(ringbuf_get_n(&r, out, sizeof(out)), 0u);
    for (int i = 0; i < 8; i++) {
        // The values 200 to 207 have the top bit set, so a read through a signed byte would show
        // up: 200 would come back as -56.
        EXPECT_EQ(ringbuf_put(&r, static_cast<uint8_t>(200 + i)), 0);
    }
    EXPECT_EQ(ringbuf_put(&r, 1), -1);  // full: dropped
    EXPECT_EQ(ringbuf_num_filled(&r), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(ringbuf_get(&r), 200 + i);  // bytes come back as 0..255, not negative
    }
    EXPECT_EQ(ringbuf_get(&r), -1);
}

// Interleaved puts and gets wrap at the end of the buffer in order.
TEST(Ringbuf, WrapAroundKeepsOrder) {
    uint8_t mem[5];
    ringbuf_t r;
    ringbuf_init(&r, mem, sizeof(mem));
    int next_in = 0, next_out = 0;
    const size_t steps[][2] = {{3, 2}, {4, 4}, {5, 1}, {2, 5}, {5, 5}, {1, 0}, {4, 3}};
    for (auto &s : steps) {
        std::vector<uint8_t> in;
        for (size_t i = 0; i < s[0]; i++) {
            in.push_back(static_cast<uint8_t>(next_in + i));
        }
        size_t stored = ringbuf_put_n(&r, in.data(), in.size());
        // Count only the accepted bytes, so that the next step offers the refused ones again. In
        // the third step one byte is still held: 7 to 11 are offered, 7 to 10 fit, and the fourth
        // step starts again at 11.
        next_in += static_cast<int>(stored);
        std::vector<uint8_t> out(s[1]);
        size_t got = ringbuf_get_n(&r, out.data(), out.size());
        for (size_t i = 0; i < got; i++) {
            ASSERT_EQ(out[i], static_cast<uint8_t>(next_out++));
        }
        ASSERT_EQ(ringbuf_num_filled(&r), static_cast<size_t>(next_in - next_out));
    }
    // Twenty bytes are read in all. Passing 10, twice the capacity, proves that the positions
    // really wrapped.
    EXPECT_GT(next_out, 10);
}

TEST(Ringbuf, ClearDeinitAndNullBuffer) {
    uint8_t mem[4];
    ringbuf_t r;
    ringbuf_init(&r, mem, sizeof(mem));
    ringbuf_put(&r, 1);
    ringbuf_put(&r, 2);
    // This get moves the read position off the start, so the clear is tried on a ring that is
    // partly consumed. Four of the six bytes must fit afterwards.
    ringbuf_get(&r);
    ringbuf_clear(&r);
    EXPECT_EQ(ringbuf_num_filled(&r), 0u);
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_EQ(ringbuf_put_n(&r, reinterpret_cast<const uint8_t *>("abcdef"), 6), 4u);
    ringbuf_deinit(&r);
    EXPECT_EQ(r.buf, nullptr);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(ringbuf_put(&r, 1), -1);
    EXPECT_EQ(ringbuf_get(&r), -1);
    // A null buffer is refused even with a nonzero size, and the ring must then reject puts.
    EXPECT_FALSE(ringbuf_init(&r, nullptr, 16));
    EXPECT_EQ(ringbuf_put(&r, 1), -1);
}

using RingbufHeapTest = oxtest::VmTest;
TEST_F(RingbufHeapTest, AllocFromTheCollectedHeap) {
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_alloc(&r, 64));
    EXPECT_EQ(r.size, 64u);
    EXPECT_TRUE(gc_ptr_on_heap(r.buf));
    uint8_t data[70] = {};
    EXPECT_EQ(ringbuf_put_n(&r, data, sizeof(data)), 64u);
    ringbuf_t big;
    // Failure arrives as a raised exception, not as a false result; 1 << 20 is the 1048576 in the
    // message.
    EXPECT_RAISES(ringbuf_alloc(&big, 1 << 20), "MemoryError: memory allocation failed, allocating 1048576 bytes");
}

}  // namespace
