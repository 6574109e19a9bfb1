// Test support: starting and stopping a VM over a host-allocated heap, and
// helpers to catch raised exceptions and to print objects into strings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board_config.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "tests/unit/support/host.h"

namespace oxtest {

// Starts a VM: a heap of heap_bytes and a pystack of pystack_bytes from
// host memory, the stack check armed. The stack top is the top of the host
// thread's stack, so that the collector scans the test's own frames too.
// The outer heap is left as it is: the heap grows only where a test has set
// one up (vm_start_outer does).
void vm_start(size_t heap_bytes = 64 * 1024, size_t pystack_bytes = 4096);
// Starts a VM as the board does: the outer heap made afresh over the
// simulated RAM, the first heap area and the pystack taken from it.
void vm_start_outer(size_t heap_bytes = FERNDRIVE_HEAP_START_SIZE_DEFAULT,
                    size_t pystack_bytes = FERNDRIVE_PYSTACK_SIZE_DEFAULT);
void vm_stop();

// The text an object prints in the given kind (JSON with the separators
// ", " and ": ").
std::string print_to_string(ox_obj_t o, ox_print_kind_t kind = PRINT_STR);
// Bytes of the collected heap in use (the heap's own figure).
size_t heap_used();
// "TypeName: message" as the exception prints in PRINT_EXC kind.
std::string exc_text(ox_obj_t exc);

// A fixture with a fresh VM for each test.
class VmTest : public ::testing::Test {
   protected:
    void SetUp() override { vm_start(); }
    void TearDown() override { vm_stop(); }
};

}  // namespace oxtest

// Expects statement to raise an exception whose PRINT_EXC text is text.
#define EXPECT_RAISES(statement, text) \
    do { \
        ox_obj_t exc_ = oxtest::catch_raise([&] { statement; }); \
        ASSERT_NE(exc_, OX_OBJ_NULL) << "no exception raised by " #statement; \
        EXPECT_EQ(oxtest::exc_text(exc_), (text)); \
    } while (0)
