// Non-local return: nested handlers, the thrown value, the pystack reset,
// jump callbacks (which run is decided by registration order, wherever the
// nodes live), the jump without a handler, and the C-stack depth check.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim.h"
#include "py/nlr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

namespace {

using NlrTest = oxtest::VmTest;

void *const kValue = reinterpret_cast<void *>(uintptr_t{0x1230});

// Jumps from a few C frames down.
[[noreturn]] __attribute__((noinline)) void jump_from_depth(int depth, void *val) {
    if (depth == 0) {
        nlr_jump(val);
    }
    jump_from_depth(depth - 1, val);
}

TEST_F(NlrTest, NestedHandlersTakeTheNewestAndUnlinkIt) {
    nlr_buf_t *base = OX_STATE_THREAD(nlr_top);
    nlr_buf_t outer, inner;
    volatile int caught_inner = 0, caught_outer = 0;
    if (nlr_push(&outer) == 0) {
        if (nlr_push(&inner) == 0) {
            EXPECT_EQ(OX_STATE_THREAD(nlr_top), &inner);
            EXPECT_EQ(inner.prev, &outer);
            jump_from_depth(5, kValue);
        } else {
            caught_inner = 1;
            EXPECT_EQ(inner.ret_val, kValue);
            // The jump removed the inner handler: it is not popped again.
            EXPECT_EQ(OX_STATE_THREAD(nlr_top), &outer);
        }
        // A second raise reaches the outer handler.
        jump_from_depth(2, OX_OBJ_NEW_SMALL_INT(7));
    } else {
        caught_outer = 1;
        EXPECT_EQ(outer.ret_val, OX_OBJ_NEW_SMALL_INT(7));
    }
    EXPECT_EQ(caught_inner, 1);
    EXPECT_EQ(caught_outer, 1);
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), base);

    // The normal path: push and pop leave the chain as it was.
    if (nlr_push(&outer) == 0) {
        nlr_pop();
    } else {
        ADD_FAILURE() << "no jump was made";
    }
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), base);
}

TEST_F(NlrTest, JumpRestoresPystack) {
    uint8_t *before = OX_STATE_THREAD(pystack_cur);
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        ox_pystack_alloc(64);
        ox_pystack_alloc(40);
        EXPECT_EQ(OX_STATE_THREAD(pystack_cur), before + 104);
        jump_from_depth(1, kValue);
    }
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), before);
    // A raise from the pystack itself (exhausted) is also undone.
    ox_obj_t exc = oxtest::catch_raise([] {
        for (;;) {
            ox_pystack_alloc(256);
        }
    });
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: pystack exhausted");
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), before);
}

// ---- Jump callbacks ------------------------------------------------------------

struct CountingNode {
    nlr_jump_callback_node_t node;  // first, so the callback reaches the record
    int runs;
};
void count_run(void *ctx) { static_cast<CountingNode *>(ctx)->runs++; }

// Registers a callback in its own frame, then raises or finishes; on the
// normal path it pops its node with run_on_pop.
__attribute__((noinline)) void guarded_work(CountingNode *node, bool raise, bool run_on_pop) {
    nlr_push_jump_callback(&node->node, count_run);
    if (raise) {
        jump_from_depth(3, kValue);
    }
    nlr_pop_jump_callback(run_on_pop);
}

TEST_F(NlrTest, CallbackRunsOnceOnErrorAndOnlyAsPoppedOtherwise) {
    nlr_jump_callback_node_t *base = OX_STATE_THREAD(nlr_jump_callback_top);
    struct {
        bool raise, run_on_pop;
        int want_runs;
    } cases[] = {
        {true, false, 1},   // the jump runs it
        {false, false, 0},  // popped without running: never runs
        {false, true, 1},   // popped with running: once
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "raise " << c.raise << ", run on pop " << c.run_on_pop);
        CountingNode node{};
        ox_obj_t exc = oxtest::catch_raise([&] { guarded_work(&node, c.raise, c.run_on_pop); });
        EXPECT_EQ(exc, c.raise ? kValue : OX_OBJ_NULL);
        EXPECT_EQ(node.runs, c.want_runs);
        EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), base);
        // A later raise to a handler pushed afterwards does not run it again.
        (void)oxtest::catch_raise([] { jump_from_depth(1, kValue); });
        EXPECT_EQ(node.runs, c.want_runs);
    }
}

// Each jump runs exactly the callbacks registered after its handler was
// pushed, newest first, at whatever depth they were registered.
std::vector<int> *run_log;
struct LoggingNode {
    nlr_jump_callback_node_t node;
    int id;
};
void log_run(void *ctx) { run_log->push_back(static_cast<LoggingNode *>(ctx)->id); }

__attribute__((noinline)) void register_and_pop(int id) {
    LoggingNode n{{}, id};
    nlr_push_jump_callback(&n.node, log_run);
    nlr_pop_jump_callback(false);
}

__attribute__((noinline)) void register_deep_and_raise(int depth, int id) {
    LoggingNode n{{}, id + depth};
    nlr_push_jump_callback(&n.node, log_run);
    if (depth > 0) {
        register_deep_and_raise(depth - 1, id);
    } else if (id >= 0) {
        jump_from_depth(2, kValue);
    }
    nlr_pop_jump_callback(false);
}

TEST_F(NlrTest, NestedHandlersRunOnlyTheirOwnCallbacks) {
    std::vector<int> log;
    run_log = &log;
    nlr_jump_callback_node_t *base = OX_STATE_THREAD(nlr_jump_callback_top);
    LoggingNode outer_cb{{}, 1};
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_push_jump_callback(&outer_cb.node, log_run);
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            // A frame that registered and popped its callback, then returned:
            // its node is gone and a deeper frame reuses the same stack.
            register_and_pop(50);
            register_deep_and_raise(2, 10);  // ids 12, 11, 10 from shallow to deep
        } else {
            EXPECT_EQ(log, (std::vector<int>{10, 11, 12}));
            EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), &outer_cb.node);
        }
        log.clear();
        jump_from_depth(1, kValue);
    }
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), base);
}

// Nodes need not live on the C stack: one in static storage registered
// before the handler belongs to an outer frame and stays; one registered
// after runs.
LoggingNode static_before{{}, 100};
LoggingNode static_after{{}, 200};

TEST_F(NlrTest, CallbacksOffTheStackFollowRegistrationOrder) {
    std::vector<int> log;
    run_log = &log;
    nlr_push_jump_callback(&static_before.node, log_run);
    LoggingNode *heap_node = static_cast<LoggingNode *>(m_malloc(sizeof(LoggingNode)));
    heap_node->id = 300;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        nlr_push_jump_callback(&static_after.node, log_run);
        nlr_push_jump_callback(&heap_node->node, log_run);
        jump_from_depth(1, kValue);
    }
    EXPECT_EQ(log, (std::vector<int>{300, 200}));
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), &static_before.node);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(log.size(), 2u);
}

// ---- No handler ----------------------------------------------------------------------

using NlrDeathTest = NlrTest;
TEST_F(NlrDeathTest, JumpWithoutHandlerRestartsIntoSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OX_STATE_THREAD(nlr_top) = nullptr;
            nlr_jump(kValue);
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_NLR_JUMP_FAIL), "safe mode");
    EXPECT_EXIT(
        {
            OX_STATE_THREAD(nlr_top) = nullptr;
            ox_raise_ValueError(OX_ERROR_TEXT("nobody listens"));
        },
        ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_NLR_JUMP_FAIL), "safe mode");
}

// ---- Stack check -----------------------------------------------------------------------

int deepest;
__attribute__((noinline)) void recurse(int depth) {
    volatile char pad[200];
    pad[0] = static_cast<char>(depth);
    ox_cstack_check();
    deepest = depth;
    if (depth < 1000000) {
        recurse(depth + 1);
    }
    (void)pad[0];  // keeps the frame alive past the call (no tail call)
}
__attribute__((noinline)) void recurse_to(int depth) {
    volatile char pad[200];
    pad[0] = 0;
    ox_cstack_check();
    if (depth > 0) {
        recurse_to(depth - 1);
    }
    (void)pad[0];
}

TEST_F(NlrTest, StackCheckRaisesAndTheProgramGoesOn) {
    const size_t limit = 24 * 1024;
    ox_stack_set_top(__builtin_frame_address(0));
    ox_stack_set_limit(limit);
    nlr_buf_t *base = OX_STATE_THREAD(nlr_top);
    for (int attempt = 0; attempt < 2; attempt++) {
        deepest = -1;
        EXPECT_RAISES(recurse(0), "RuntimeError: maximum recursion depth exceeded");
        EXPECT_GT(deepest, 10);
        EXPECT_LT(static_cast<size_t>(deepest) * 200, limit);
        EXPECT_EQ(OX_STATE_THREAD(nlr_top), base);
    }
    // Shallow work fits.
    EXPECT_EQ(oxtest::catch_raise([] { recurse_to(10); }), OX_OBJ_NULL);
    EXPECT_LT(ox_stack_usage(), 4096u);
}

TEST_F(NlrTest, StackCheckArmedOnlyBelowTheTop) {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A top below the current frame (set by a deeper frame): nothing used.
    ox_stack_set_top(reinterpret_cast<void *>(here - 4096));
    ox_stack_set_limit(1);
    EXPECT_EQ(ox_stack_usage(), 0u);
    EXPECT_EQ(oxtest::catch_raise([] { ox_cstack_check(); }), OX_OBJ_NULL);
    // A limit of 0 is not armed. The top is only a page above this frame: a
    // 32-bit stack can lie within 64 KiB of the end of the address space,
    // where a larger step would wrap to a top below the frame.
    ox_stack_set_top(reinterpret_cast<void *>(here + 4096));
    ox_stack_set_limit(0);
    EXPECT_EQ(oxtest::catch_raise([] { ox_cstack_check(); }), OX_OBJ_NULL);
    ox_stack_set_limit(1024);
    ox_obj_t exc = oxtest::catch_raise([] { ox_cstack_check(); });
    ox_stack_ctrl_init();
    EXPECT_LT(ox_stack_usage(), 512u);
    ox_stack_set_limit(256 * 1024);  // printing checks the stack too
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
}

}  // namespace
