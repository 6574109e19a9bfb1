// The simulated real-time clock and the port's tick count built on it:
// sub-seconds carrying into seconds, the 32-bit seconds wrapping, busy
// answers, the alarm, and the delay on a virtual clock.
#include <gtest/gtest.h>

#include "platform/core.h"
#include "platform/rtc.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "py/oxhal.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

// Every test runs on a virtual clock that only the test (or the board's
// waits) moves.
class RtcTest : public ::testing::Test {
   protected:
    void SetUp() override {
        sim_board()->virtual_clock = 1;
        sim_board()->virtual_ns = 1000000000;
        NVIC_EnableIRQ(RTC_IRQn);  // as the port's start-up does
        init(0, 0);
    }
    void TearDown() override { sim_board()->virtual_clock = 0; }
    static void init(uint32_t sec, uint16_t ssec) {
        while (MXC_RTC_Init(sec, ssec) != 0) {
        }
        while (MXC_RTC_Start() != 0) {
        }
    }
    static void advance_ns(uint64_t ns) { sim_clock_advance_to(sim_board()->virtual_ns + ns); }
    static void get(uint32_t *sec, uint32_t *subsec) {
        while (MXC_RTC_GetTime(sec, subsec) != 0) {
        }
    }
};

TEST_F(RtcTest, SubSecondsCarryIntoSecondsAndSecondsWrap) {
    init(0xffffffffu, 4094);
    uint32_t sec, subsec;
    get(&sec, &subsec);
    EXPECT_EQ(sec, 0xffffffffu);
    EXPECT_EQ(subsec, 4094u);
    advance_ns(1000000000u / 4096 + 1);  // one sub-second
    get(&sec, &subsec);
    EXPECT_EQ(subsec, 4095u);
    advance_ns(1000000000u / 4096 + 1);
    get(&sec, &subsec);
    EXPECT_EQ(sec, 0u);  // wrapped
    EXPECT_EQ(subsec, 0u);
    EXPECT_NE(MXC_RTC_Init(0, 4096), 0);
}

TEST_F(RtcTest, TheClockIsBusyNowAndThenAndReadersRetry) {
    int busy = 0;
    uint32_t sec, subsec;
    for (int i = 0; i < 50; i++) {
        busy += MXC_RTC_GetTime(&sec, &subsec) != 0;
    }
    EXPECT_GT(busy, 0);
    EXPECT_LT(busy, 50);
}

TEST_F(RtcTest, RawTicksComeFromSecondsAndSubSeconds) {
    init(3, 4 * 100 + 3);  // 3 s + 100 ticks + 3/4 of a tick
    uint8_t subticks = 0xff;
    EXPECT_EQ(port_get_raw_ticks(&subticks), 3u * 1024 + 100);
    EXPECT_EQ(subticks, 24u);
    EXPECT_EQ(supervisor_get_raw_subticks(), (3u * 1024 + 100) * 32 + 24);
    // Exactly one second of raw ticks is 1000 ms.
    init(1, 0);
    EXPECT_EQ(supervisor_ticks_ms32(), 1000u);
    // A stopped clock is read from its counters.
    while (MXC_RTC_Stop() != 0) {
    }
    advance_ns(5000000000u);
    EXPECT_EQ(port_get_raw_ticks(nullptr), 1024u);
}

TEST_F(RtcTest, TheAlarmRaisesItsFlagAfterItsCountWhileEnabled) {
    while (MXC_RTC_SetSubsecondAlarm(0u - 4096u) != 0) {
    }
    ASSERT_EQ(MXC_RTC_EnableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE), 0);
    (void)MXC_RTC_ClearFlags(MXC_F_RTC_CTRL_SSEC_ALARM);
    advance_ns(999000000u);
    EXPECT_EQ(MXC_RTC_GetFlags() & MXC_F_RTC_CTRL_SSEC_ALARM, 0u);
    advance_ns(2000000u);
    EXPECT_NE(MXC_RTC_GetFlags() & MXC_F_RTC_CTRL_SSEC_ALARM, 0u);
    (void)MXC_RTC_ClearFlags(MXC_F_RTC_CTRL_SSEC_ALARM);
    // Disabled, the alarm stays quiet.
    ASSERT_EQ(MXC_RTC_DisableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE), 0);
    advance_ns(5000000000u);
    EXPECT_EQ(MXC_RTC_GetFlags() & MXC_F_RTC_CTRL_SSEC_ALARM, 0u);
}

TEST_F(RtcTest, DelaysWaitTheirTimeOnTheVirtualClock) {
    uint64_t before = sim_clock_now_ns();
    ox_hal_delay_ms(0);
    EXPECT_EQ(sim_clock_now_ns(), before);
    ox_hal_delay_ms(250);
    uint64_t waited = sim_clock_now_ns() - before;
    EXPECT_GE(waited, 250000000u);
    EXPECT_LT(waited, 252000000u);  // at most one tick more
    before = sim_clock_now_ns();
    port_interrupt_after_ticks(1024);
    port_idle_until_interrupt();
    EXPECT_GE(sim_clock_now_ns() - before, 1000000000u);
    EXPECT_LT(sim_clock_now_ns() - before, 1001000000u);
}

}  // namespace
