// Handle encoding, type dispatch and the generic object operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "py/obj.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

TEST_F(VmTest, SmokeNoneAndBoolPrint) {
    EXPECT_EQ(oxtest::print_to_string(ox_const_none), "None");
    EXPECT_EQ(oxtest::print_to_string(ox_const_none, PRINT_JSON), "null");
    EXPECT_EQ(oxtest::print_to_string(ox_const_true), "True");
}
