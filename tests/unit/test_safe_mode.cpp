// Safe mode over the board port: the reason kept in the saved word and
// consumed at boot, the reset window and its length, the halt on a second
// fault, the explanation; and the reload requests that wait for a VM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/core.h"
#include "platform/rtc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/vm_lifetime.h"
#include "tests/unit/support/vm.h"

namespace {

// What f printed on the console (standard output when no runner is there).
template <typename F>
std::string console_of(F &&f) {
    fflush(stdout);
    FILE *tmp = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    f();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), tmp)) > 0) {
        out.append(buf, n);
    }
    fclose(tmp);
    return out;
}

class VirtualClock : public ::testing::Test {
   protected:
    void SetUp() override {
        sim_board()->virtual_clock = 1;
        NVIC_EnableIRQ(RTC_IRQn);
        while (MXC_RTC_Start() != 0) {
        }
    }
    void TearDown() override { sim_board()->virtual_clock = 0; }
};

TEST(SafeModeWindow, LengthFromTheSetting) {
    EXPECT_EQ(safe_mode_window_ms(0.0f), 0u);
    EXPECT_EQ(safe_mode_window_ms(1.5f), 1500u);
    EXPECT_EQ(safe_mode_window_ms(-1.0f), 1000u);
    EXPECT_EQ(safe_mode_window_ms(NAN), 1000u);
    EXPECT_EQ(safe_mode_window_ms(INFINITY), 1000u);
    EXPECT_EQ(safe_mode_window_ms(4294968.0f), 1000u);  // too many milliseconds for 32 bits
    EXPECT_EQ(safe_mode_window_ms(4000000.0f), 4000000000u);
}

using SafeModeBoot = VirtualClock;

TEST_F(SafeModeBoot, AKeptReasonIsConsumedAndTheWindowComesOtherwise) {
    safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(port_get_saved_word(), SAFE_MODE_DATA_GUARD);
    // No reason now: the window runs (one second on the clock) and puts the
    // word back as it found it.
    port_set_saved_word(0x12345678u);
    uint64_t before = sim_clock_now_ns();
    uint32_t leds_before = sim_board()->led_log_count;
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_GE(sim_clock_now_ns() - before, 1000000000u);
    EXPECT_LT(sim_clock_now_ns() - before, 1010000000u);
    EXPECT_EQ(port_get_saved_word(), 0x12345678u);
    EXPECT_EQ(sim_board()->led_log_count - leds_before, 8u);  // four yellow blinks
    // A watchdog reset skips the window.
    sim_board()->reset_cause = PLATFORM_RESET_WATCHDOG;
    before = sim_clock_now_ns();
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(sim_clock_now_ns(), before);
    sim_board()->reset_cause = PLATFORM_RESET_POWER_ON;
}

// Idling with work queued. A terminal that opens during the window queues a
// title update, and the title's first write waits 50 ms inside that
// callback: the port does not sleep while work it can run is queued, so
// the window runs the queue, and a delay inside a callback sleeps even
// though more work is queued behind it. On the virtual clock either would
// otherwise never end.
using QueuedWork = VirtualClock;

TEST_F(QueuedWork, WorkQueuedBeforeTheWindowRunsAndTheWindowEnds) {
    static int runs;
    static background_callback_t cb;
    runs = 0;
    background_callback_add(&cb, [](void *) { runs++; }, nullptr);
    uint64_t before = sim_clock_now_ns();
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(runs, 1);
    EXPECT_GE(sim_clock_now_ns() - before, 1000000000u);
    EXPECT_LT(sim_clock_now_ns() - before, 1010000000u);
}

TEST_F(QueuedWork, ADelayInsideACallbackEndsWithMoreWorkQueued) {
    static background_callback_t first;
    static background_callback_t second;
    static int second_runs;
    second_runs = 0;
    background_callback_add(
        &first,
        [](void *) {
            background_callback_add(&second, [](void *) { second_runs++; }, nullptr);
            ox_hal_delay_ms(50);
        },
        nullptr);
    uint64_t before = sim_clock_now_ns();
    background_callback_run_all();
    EXPECT_GE(sim_clock_now_ns() - before, 50000000u);
    EXPECT_EQ(second_runs, 0);  // queued during the run: it waits for the next
    background_callback_run_all();
    EXPECT_EQ(second_runs, 1);
}

TEST(SafeModeResetDeathTest, ASecondFaultHaltsOnlyAfterACrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_safe_mode(SAFE_MODE_HARD_FAULT);
            reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
        },
        ::testing::ExitedWithCode(SIM_EXIT_STATUS_HALT), "halted");
    // From user safe mode the fault resets into its own reason.
    EXPECT_EXIT(
        {
            set_safe_mode(SAFE_MODE_USER);
            reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_FLASH_WRITE_FAIL), "reason 2");
    EXPECT_EXIT(
        {
            set_safe_mode(SAFE_MODE_NONE);
            reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT), "reason 4");
}

TEST(SafeModeMessage, ExplainsEachKindOfReason) {
    EXPECT_EQ(console_of([] { print_safe_mode_message(SAFE_MODE_NONE); }), "");
    std::string user = console_of([] { print_safe_mode_message(SAFE_MODE_USER); });
    EXPECT_EQ(user,
              "\r\nYou are in safe mode because:\r\nYou pressed the reset button during boot.\r\n"
              "\r\nPress reset to exit safe mode.\r\n");
    std::string crash = console_of([] { print_safe_mode_message(SAFE_MODE_NO_HEAP); });
    EXPECT_NE(crash.find("Fernlight core code crashed hard. Whoops!\r\n"
                         "There was not enough memory to start Python.\r\n"
                         "Please file an issue"),
              std::string::npos)
        << crash;
    for (int reason = 1; reason <= SAFE_MODE_WATCHDOG; reason++) {
        std::string text = console_of([=] { print_safe_mode_message(static_cast<safe_mode_t>(reason)); });
        EXPECT_NE(text.find("Press reset to exit safe mode."), std::string::npos) << reason;
        EXPECT_EQ(text.find("crashed hard") != std::string::npos,
                  safe_mode_is_crash(static_cast<safe_mode_t>(reason)))
            << reason;
    }
}

TEST(Reload, ARequestBeforeTheVmStartsStopsItsProgram) {
    port_heap_init();
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    start_ox(SAFE_MODE_NONE);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception)));
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
    cleanup_after_vm(OX_OBJ_NULL);
    reload_request_clear();
    start_ox(SAFE_MODE_NONE);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
    cleanup_after_vm(OX_OBJ_NULL);
}

using Autoreload = VirtualClock;

TEST_F(Autoreload, WritesCloseTogetherGiveOneReloadAfterTheQuietTime) {
    autoreload_enable();
    reload_request_clear();
    autoreload_trigger();
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception)));
    // The program took the reload; the writes go on.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    reload_request_clear();
    ox_hal_delay_ms(500);
    autoreload_trigger();  // only moves the time on
    EXPECT_FALSE(reload_requested());
    ox_hal_delay_ms(700);
    EXPECT_FALSE(autoreload_ready());
    ox_hal_delay_ms(60);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    // While the REPL runs, writes trigger nothing.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
}

}  // namespace
