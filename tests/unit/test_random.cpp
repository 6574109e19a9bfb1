// The generator behind the random module where Python cannot reach: the
// full 32-bit randint range (its bounds are not both machine words in
// Python), uniform as one fused multiply-add, rejection sampling in range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "py/randgen.h"

namespace {

TEST(Random, FullRangeRandintIsOneRawValue) {
    for (ox_uint_t seed : {1u, 7u, 0xdeadbeefu}) {
        shared_modules_random_seed(seed);
        uint32_t raw = static_cast<uint32_t>(shared_modules_random_getrandbits(32));
        shared_modules_random_seed(seed);
        ox_int_t v = shared_modules_random_randint(INT32_MIN, INT32_MAX);
        EXPECT_EQ(static_cast<uint32_t>(v), static_cast<uint32_t>(INT32_MIN) + raw);
    }
}

TEST(Random, UniformRoundsOnce) {
    const float a = 0.1f;
    const float b = 0.7f;
    int differs = 0;
    shared_modules_random_seed(3);
    for (int i = 0; i < 2000; i++) {
        shared_modules_random_seed(static_cast<ox_uint_t>(i));
        float r = shared_modules_random_random();
        shared_modules_random_seed(static_cast<ox_uint_t>(i));
        float u = shared_modules_random_uniform(a, b);
        volatile float product = (b - a) * r;  // rounded on its own
        EXPECT_EQ(u, std::fma(b - a, r, a));
        differs += u != a + product;
    }
    EXPECT_GT(differs, 0) << "no draw where one rounding differs from two";
}

TEST(Random, RandbelowStaysInRange) {
    shared_modules_random_seed(11);
    const uint32_t limits[] = {1, 2, 3, 5, 1000, 0x80000001u, 0xffffffffu};
    for (uint32_t n : limits) {
        unsigned seen_top = 0;
        for (int i = 0; i < 300; i++) {
            uint32_t v = shared_modules_random_randbelow(n);
            ASSERT_LT(v, n);
            seen_top += v == n - 1;
        }
        if (n <= 5) {
            EXPECT_GT(seen_top, 0u) << n;
        }
    }
    for (int i = 0; i < 100; i++) {
        float r = shared_modules_random_random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

}  // namespace
