// The board port as the core and the supervisor reach it: the reset into
// safe mode through the saved word, the tick count, the random source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/sim/sim.h"
#include "py/oxhal.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

TEST(SafeModeReset, KeepsTheReasonInTheSavedWord) {
    uint32_t before = port_get_saved_word();
    safe_mode_on_next_reset(SAFE_MODE_USER);
    EXPECT_EQ(port_get_saved_word(), 0xAD0011AFu);
    port_set_saved_word(before);
}

TEST(SafeModeResetDeathTest, ResetEndsTheProcessWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The reason goes through the saved word to the simulated reset.
    EXPECT_EXIT(reset_into_safe_mode(SAFE_MODE_NO_HEAP),
                ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_NO_HEAP),
                "reset into safe mode, reason 9");
    // A reset with no reason kept in the word is a plain reset.
    EXPECT_EXIT(
        {
            port_set_saved_word(0);
            reset_cpu();
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE), "\\[sim\\] reset\n");
}

TEST(Ticks, CountMillisecondsFromTheClock) {
    uint8_t subticks = 0xff;
    uint64_t raw = port_get_raw_ticks(&subticks);
    EXPECT_LT(subticks, 32u);
    uint64_t ms = supervisor_ticks_ms64();
    EXPECT_GE(ms, raw * 1000 / 1024);
    usleep(50 * 1000);
    uint64_t later = supervisor_ticks_ms64();
    // At least the time slept, less one tick of rounding.
    EXPECT_GE(later - ms, 49u);
    EXPECT_GE(port_get_raw_ticks(nullptr) - raw, 50u);
}

TEST(Urandom, FillsTheBuffer) {
    uint8_t a[32];
    uint8_t b[32];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    ASSERT_TRUE(common_hal_os_urandom(a, sizeof(a)));
    ASSERT_TRUE(common_hal_os_urandom(b, sizeof(b)));
    // Two draws of 256 bits agree only by a fault.
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
    EXPECT_TRUE(common_hal_os_urandom(a, 0));
}

}  // namespace
