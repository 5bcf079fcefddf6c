// Tests of the main module's arithmetic: the fast forms used in the measured loop give bit for bit the
// results of the extended-precision forms they replace, over many random and edge-case operands.
#include "../../benchmark/loop_arithmetic.h"

#include "platform/precision.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace zantrel;

namespace {

// Random floats of every exponent and sign, including subnormals and infinities.
float random_float(std::mt19937_64& rng) {
    return std::bit_cast<float>(static_cast<uint32_t>(rng()));
}

template <typename T> bool same_bits(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::vector<float> edge_floats() {
    return {0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            50.0f,
            120.0f,
            121.0f,
            100000.0f,
            100001.0f,
            16777216.0f,
            16777217.0f,
            -16777216.0f,
            9007199254740992.0f,
            18446744073709551616.0f,
            3.4028235e38f,
            -3.4028235e38f,
            1.17549435e-38f,
            1.4e-45f,
            INFINITY,
            -INFINITY,
            0.1f,
            0.5f,
            1.5f,
            2.5f,
            -0.5f};
}

} // namespace

TEST(benchmark, single_sum_equals_the_extended_sum_rounded_to_single) {
    platform::set_extended_precision();
    std::mt19937_64 rng(20261213);
    for (float a : edge_floats())
        for (float b : edge_floats())
            EXPECT_TRUE(same_bits(single_sum(a, b), single_sum_extended(a, b))) << a << " " << b;
    for (int i = 0; i < 2000000; ++i) {
        const float a = random_float(rng);
        // Half the cases with operands of nearby size, where rounding is decided.
        const int exponent = std::isfinite(a) && a != 0 ? std::ilogb(a) : 0;
        const float b = i % 2 ? random_float(rng)
                              : std::ldexp(static_cast<float>(rng() % 4096) + 0.5f, exponent - 11);
        ASSERT_TRUE(same_bits(single_sum(a, b), single_sum_extended(a, b))) << a << " " << b;
    }
}

TEST(benchmark, next_count_equals_the_extended_next_count) {
    platform::set_extended_precision();
    std::mt19937_64 rng(13122026);
    std::vector<double> steps = {1.0, 0.5, -1.0, 0.1, 3.0};
    for (double step : steps)
        for (float v : edge_floats())
            EXPECT_TRUE(same_bits(next_count(v, step), next_count_extended(v, step))) << v;
    for (int i = 0; i < 2000000; ++i) {
        const float v = random_float(rng);
        ASSERT_TRUE(same_bits(next_count(v, 1.0), next_count_extended(v, 1.0))) << v;
        const float counted = static_cast<float>(rng() % 200000000);
        ASSERT_TRUE(same_bits(next_count(counted, 1.0), next_count_extended(counted, 1.0))) << counted;
    }
}
