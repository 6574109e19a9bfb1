// Printing of floats: str and repr use the shortest text that reads back,
// in g style, always showing a decimal point for integral values.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/support/vm.h"

using oxtest::VmTest;

TEST_F(VmTest, FloatReprIsShortestWithDecimalPoint) {
    struct {
        float value;
        const char *text;  // what CPython prints for the same single-precision value's shortest digits
    } cases[] = {
        {1.0f, "1.0"},      {0.1f, "0.1"},    {1e16f, "1e+16"},    {-0.0f, "-0.0"},     {2.5f, "2.5"},
        {1e10f, "10000000000.0"}, {-3.0f, "-3.0"}, {0.5f, "0.5"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
        {NAN, "nan"},       {100.0f, "100.0"}, {1e-5f, "1e-05"},
    };
    for (auto &c : cases) {
        ox_obj_t f = ox_obj_new_float(c.value);
        EXPECT_EQ(oxtest::print_to_string(f, PRINT_REPR), c.text) << c.text;
        EXPECT_EQ(oxtest::print_to_string(f, PRINT_STR), c.text) << c.text;
    }
}
