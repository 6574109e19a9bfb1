// The background-callback queue: a record runs once however often it was
// queued, records queued while the queue runs wait for the next run, the
// queue never runs inside itself, the clean-up keeps only records outside
// the heap, and interrupts are unmasked on every way out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim_irq.h"
#include "py/gc.h"
#include "py/oxhal.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/support/vm.h"

namespace {

std::vector<int> calls;
background_callback_t cb_a;
background_callback_t cb_b;
int requeue_left;

void record(void *data) { calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data))); }

void requeue_self(void *data) {
    record(data);
    if (requeue_left-- > 0) {
        background_callback_add(&cb_a, requeue_self, data);
    }
}

void nested_run(void *data) {
    record(data);
    // Interrupts are on while a callback runs, and a nested run does nothing.
    EXPECT_FALSE(sim_irq_masked());
    background_callback_add(&cb_b, record, reinterpret_cast<void *>(2));
    background_callback_run_all();
    EXPECT_FALSE(sim_irq_masked());
}

class QueueTest : public ::testing::Test {
   protected:
    void SetUp() override {
        background_callback_reset();
        calls.clear();
    }
    void TearDown() override { background_callback_reset(); }
};

TEST_F(QueueTest, ARecordQueuedTwiceRunsOnceAndInOrder) {
    background_callback_add(&cb_a, record, reinterpret_cast<void *>(1));
    background_callback_add(&cb_b, record, reinterpret_cast<void *>(2));
    background_callback_add(&cb_a, record, reinterpret_cast<void *>(1));
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_FALSE(background_callback_pending());
    EXPECT_FALSE(sim_irq_masked());
    background_callback_run_all();  // empty: nothing runs
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(QueueTest, ACallbackThatQueuesItselfRunsAgainOnlyOnTheNextRun) {
    requeue_left = 1;
    background_callback_add(&cb_a, requeue_self, reinterpret_cast<void *>(7));
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{7}));
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{7, 7}));
    background_callback_run_all();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(QueueTest, TheQueueDoesNotRunInsideItself) {
    background_callback_add(&cb_a, nested_run, reinterpret_cast<void *>(1));
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(QueueTest, CleanUpDropsRecordsOfTheHeapOnly) {
    oxtest::vm_start();
    auto *on_heap = static_cast<background_callback_t *>(gc_alloc(sizeof(background_callback_t), 0));
    *on_heap = {};
    void *heap_data = gc_alloc(16, 0);
    background_callback_add(on_heap, record, reinterpret_cast<void *>(3));
    background_callback_add(&cb_a, record, heap_data);                    // points into the heap
    background_callback_add(&cb_b, record, reinterpret_cast<void *>(4));  // outside it
    background_callback_reset();
    oxtest::vm_stop();
    background_callback_run_all();
    EXPECT_EQ(calls, (std::vector<int>{4}));
    EXPECT_FALSE(sim_irq_masked());
}

}  // namespace
