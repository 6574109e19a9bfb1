// The Python frame stack: rounding of requests, exhaustion without a
// change, release in stack order and reset by a non-local return.
#include <gtest/gtest.h>

#include <cstdint>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/state.h"
#include "platform/sim/sim.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

namespace {

class PystackTest : public oxtest::VmTest {};

TEST_F(PystackTest, RequestsRoundUpToEightBytes) {
    struct Case {
        size_t request;
        size_t taken;
    };
    const Case cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {24, 24}, {25, 32}};
    for (const Case &c : cases) {
        size_t before = ox_pystack_usage();
        uint8_t *p = static_cast<uint8_t *>(ox_pystack_alloc(c.request));
        EXPECT_EQ(ox_pystack_usage() - before, c.taken) << "request " << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % OXBOW_PYSTACK_ALIGN, 0u);
        EXPECT_EQ(p, OX_STATE_THREAD(pystack_start) + before);
    }
}

TEST_F(PystackTest, ExhaustionRaisesAndLeavesTheStackUnchanged) {
    ox_pystack_alloc(40);
    size_t room = ox_pystack_limit() - ox_pystack_usage();
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    // Requests that do not fit, including ones whose rounding would wrap.
    const size_t too_big[] = {room + 1, room + 8, SIZE_MAX, SIZE_MAX - 6, SIZE_MAX - 7};
    for (size_t n : too_big) {
        ox_obj_t exc = oxtest::catch_raise([&] { ox_pystack_alloc(n); });
        ASSERT_NE(exc, OX_OBJ_NULL) << "request " << n;
        EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: pystack exhausted");
        // The message is the interned text itself, no string was made.
        ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
        ASSERT_EQ(e->args->len, 1u);
        EXPECT_EQ(e->args->items[0], OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_PYSTACK_EXHAUSTED));
        EXPECT_EQ(OX_STATE_THREAD(pystack_cur), cur);
    }
    // What is left can still be taken to the last byte.
    EXPECT_EQ(ox_pystack_alloc(room), cur);
    EXPECT_EQ(ox_pystack_usage(), ox_pystack_limit());
}

// The report needs no memory for its message: with the heap locked (as in
// a finaliser) the error still says what ran out.
TEST_F(PystackTest, ExhaustionKeepsItsMessageWhileTheHeapIsLocked) {
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    gc_lock();
    ox_obj_t exc = oxtest::catch_raise([] { ox_pystack_alloc(ox_pystack_limit() + 8); });
    gc_unlock();
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: pystack exhausted");
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), cur);
}

TEST_F(PystackTest, FreeReleasesTheRecordAndEverythingAfterIt) {
    size_t base = ox_pystack_usage();
    void *a = ox_pystack_alloc(16);
    void *b = ox_pystack_alloc(32);
    ox_pystack_alloc(8);
    EXPECT_EQ(ox_pystack_usage(), base + 56);
    ox_pystack_free(b);
    EXPECT_EQ(ox_pystack_usage(), base + 16);
    ox_pystack_free(a);
    EXPECT_EQ(ox_pystack_usage(), base);
    EXPECT_EQ(ox_pystack_alloc(8), a);
}

TEST_F(PystackTest, NonLocalReturnRestoresTheStack) {
    size_t base = ox_pystack_usage();
    ox_obj_t exc = oxtest::catch_raise([&] {
        ox_pystack_alloc(64);
        ox_raise_ValueError(OX_ERROR_TEXT("x"));
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_pystack_usage(), base);
}

TEST_F(PystackTest, UnalignedRegionIsNarrowedToTheAlignment) {
    alignas(8) static uint8_t region[100];
    ox_pystack_init(region + 3, region + 99);
    EXPECT_EQ(OX_STATE_THREAD(pystack_start), region + 8);
    EXPECT_EQ(ox_pystack_limit(), 88u);
    EXPECT_EQ(ox_pystack_alloc(88), region + 8);
}

using PystackDeathTest = PystackTest;

TEST_F(PystackDeathTest, FreeingAboveTheTopStopsTheSystem) {
    void *a = ox_pystack_alloc(16);
    ox_pystack_free(a);
    EXPECT_EXIT(ox_pystack_free(static_cast<uint8_t *>(a) + 8), ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT), "");
}

}  // namespace
