// Pending work: Ctrl-C requests reach Python code once, at a safe point,
// with a fresh traceback; the handling modes; event waits; the nesting of
// interrupt masking.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "platform/sim/sim_irq.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

namespace {

// Tests compare exceptions by identity: the VM holds one keyboard interrupt object, so equality
// with kbd() means that very object was stored or raised, not merely one of the same type.
class SchedTest : public oxtest::VmTest {
   protected:
    static ox_obj_t kbd() { return OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception)); }
    static ox_obj_t pending() { return OX_STATE_THREAD(ox_pending_exception); }
    // Counts stored values, not entries. One added entry takes three values (file, line, block),
    // so a single add gives 3 and a cleared traceback gives 0.
    static size_t traceback_len(ox_obj_t exc) {
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        return n;
    }
};

// Both requests land in the single pending slot before anything handles it, so the first handling
// raises and empties it, and the second finds nothing; catch_raise then gives OX_OBJ_NULL.
TEST_F(SchedTest, TwoInterruptsBeforeASafePointRaiseOnce) {
    ox_sched_keyboard_interrupt();
    ox_sched_keyboard_interrupt();
    ox_obj_t exc = oxtest::catch_raise([] { ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(exc, kbd());
    EXPECT_EQ(pending(), OX_OBJ_NULL);
    EXPECT_EQ(oxtest::catch_raise([] { ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), OX_OBJ_NULL);
    EXPECT_FALSE(sim_irq_masked());  // unmasked again, also on the raising path
}

TEST_F(SchedTest, HandlingModes) {
    struct {
        ox_handle_pending_behaviour_t mode;
        bool raises;
        bool still_pending;
    } cases[] = {
        {OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS, false, false},
        {OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS, true, false},
        {OX_HANDLE_PENDING_CALLBACKS_ONLY, false, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Start each mode from an empty slot: the callbacks-only mode leaves its exception
        // pending, which would otherwise leak into whichever case follows it.
        OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
        ox_sched_keyboard_interrupt();
        ox_obj_t exc = oxtest::catch_raise([&] { ox_handle_pending(c.mode); });
        EXPECT_EQ(exc, c.raises ? kbd() : OX_OBJ_NULL);
        EXPECT_EQ(pending(), c.still_pending ? kbd() : OX_OBJ_NULL);
        EXPECT_FALSE(sim_irq_masked());
    }
}

// The interrupt side stores the exception only; its old traceback (from an
// earlier Ctrl-C that the program caught) is dropped when it is raised.
TEST_F(SchedTest, TracebackClearedOnTheMainThreadOnly) {
    ox_obj_exception_add_traceback(kbd(), OX_QSTR_main, 12, OX_QSTR_main);
    ox_obj_exception_t *native = &OX_STATE_VM(ox_kbd_exception);
    // Keep the buffer's address as well as its length, so the check after the request also shows
    // that the buffer was not replaced by another of equal size.
    ox_obj_traceback_t *tb = native->traceback;
    ASSERT_EQ(traceback_len(kbd()), 3u);
    ox_sched_keyboard_interrupt();
    EXPECT_EQ(native->traceback, tb);
    EXPECT_EQ(traceback_len(kbd()), 3u);
    ox_obj_t exc = oxtest::catch_raise([] { ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    ASSERT_EQ(exc, kbd());
    EXPECT_EQ(traceback_len(exc), 0u);

    // The reload exception is reused the same way.
    ox_obj_t reload = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    ox_obj_exception_add_traceback(reload, OX_QSTR_main, 3, OX_QSTR_main);
    // Stored straight into the slot, so only the handling step is exercised here, not the path
    // that requests a reload.
    OX_STATE_THREAD(ox_pending_exception) = reload;
    exc = oxtest::catch_raise([] { ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(exc, reload);
    EXPECT_EQ(traceback_len(exc), 0u);
}

TEST_F(SchedTest, EventWaitsHandlePendingWork) {
    for (int which = 0; which < 3; which++) {
        SCOPED_TRACE(which);
        // Run twice for each kind of wait: first with an empty slot, where even the indefinite
        // wait has to return, then with an interrupt requested beforehand, which the wait must
        // raise.
        auto wait = [which] {
            if (which == 0) {
                ox_event_handle_nowait();
            } else if (which == 1) {
                ox_event_wait_ms(5);
            } else {
                ox_event_wait_indefinite();
            }
        };
        EXPECT_EQ(oxtest::catch_raise(wait), OX_OBJ_NULL);  // nothing pending: returns
        ox_sched_keyboard_interrupt();
        EXPECT_EQ(oxtest::catch_raise(wait), kbd());
        EXPECT_EQ(pending(), OX_OBJ_NULL);
    }
}

TEST(InterruptMask, Nests) {
    // The mask outlives a single test, so stop here if an earlier one left it set; the nesting
    // checks below assume a depth of zero.
    ASSERT_FALSE(sim_irq_masked());
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_enable_interrupts();
    EXPECT_TRUE(sim_irq_masked());  // only the outermost enable unmasks
    common_hal_mcu_enable_interrupts();
    EXPECT_FALSE(sim_irq_masked());
}

TEST(InterruptMaskDeathTest, UnbalancedEnableRestartsIntoSafeMode) {
    // The threadsafe style runs the statement in a freshly executed child process, so the
    // unbalanced enable cannot disturb the mask state of later tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(common_hal_mcu_enable_interrupts(),
                ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_INTERRUPT_ERROR), "safe mode");
}

}  // namespace
