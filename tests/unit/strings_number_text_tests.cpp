// Number text across builds: the texts of many numbers of every kind fold into a hash that must equal the
// one the Linux build's texts give. The Linux build makes its digits with its C++ library's conversions,
// the web build with its C library's printf and its extended precision in software, so the same hash on
// both shows the same text for every one of these numbers, not only for the tables of examples.
#include "core/flags.h"
#include "core/low_memory.h"
#include "platform/precision.h"
#include "strings/number_text.h"
#include "strings/string_state.h"
#include "strings/strings.h"

#include "support/random_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace zantrel;

namespace {

using test::random_bits;

// 10^n for n up to 22, exact: no library function whose last bit could differ between builds.
double power_of_ten(int n) {
    double x = 1.0;
    for (int i = 0; i < n; ++i)
        x *= 10.0;
    return x;
}

// Doubles where texts differ if anything does: every class of bit pattern, decimal fractions, exact ties
// at the 16th and 17th digits, the edges of the fixed form (10^16, 10^-17) and whole numbers.
double random_double(random_bits& r) {
    const int form = r.below(6);
    const double sign = r.below(2) ? -1.0 : 1.0;
    switch (form) {
    case 0:
        return std::bit_cast<double>(r.next());
    case 1: {
        const int shift = r.below(64);
        const double digits = double(int64_t(r.next() >> shift));
        const int power = r.below(45) - 22;
        return power < 0 ? sign * digits * power_of_ten(-power) : sign * digits / power_of_ten(power);
    }
    case 2: {
        const double whole = double(r.next() % (uint64_t(1) << 51));
        return sign * (double(int64_t(1) << 50) + whole + 0.5); // a tie at the 16th digit
    }
    case 3: {
        const int power = r.below(45) - 22;
        const int steps = r.below(9) - 4;
        double x = power < 0 ? 1.0 / power_of_ten(-power) : power_of_ten(power);
        for (int i = 0; i < std::abs(steps); ++i)
            x = std::nextafter(x, steps < 0 ? 0.0 : INFINITY);
        return sign * x;
    }
    case 4: {
        const double whole = double(r.next() % 100000000);
        const int shift = r.below(60);
        return sign * std::ldexp(whole, -shift); // short binary fractions
    }
    default: {
        const int shift = r.below(64);
        return sign * double(r.next() >> shift);
    }
    }
}

float random_float(random_bits& r) {
    if (r.below(2)) return std::bit_cast<float>(uint32_t(r.next()));
    const double x = random_double(r);
    return float(x);
}

struct text_hash {
    uint64_t value = 0xCBF29CE484222325ull;
    void fold(const rt_string* s) {
        for (int32_t i = 0; i < s->length; ++i) {
            value ^= s->data[i];
            value *= 0x100000001B3ull;
        }
        value ^= 0xFF; // the end of one text
        value *= 0x100000001B3ull;
    }
};

void fresh() {
    strings_reset();
    std::memset(low_memory, 0, low_memory_size);
    strings_init();
    flags_reset();
}

// The Linux build's hashes of the texts below.
constexpr uint64_t double_texts_hash = 0x444aa61278838314;
constexpr uint64_t single_texts_hash = 0x43fadf9b24246e18;
constexpr uint64_t result_texts_hash = 0x875ed79107cb07e9;
constexpr int numbers = 1000000;

} // namespace

TEST(strings, double_texts_are_the_linux_builds_on_many_numbers) {
    fresh();
    text_hash h;
    random_bits r{31};
    for (int i = 0; i < numbers; ++i) {
        const double x = random_double(r);
        if (!std::isfinite(x)) continue; // each system's library has its own text for these
        h.fold(number_text_double(x));
        string_cleanup(1, 0);
    }
    EXPECT_EQ(h.value, double_texts_hash) << std::hex << "0x" << h.value;
}

TEST(strings, single_texts_are_the_linux_builds_on_many_numbers) {
    fresh();
    text_hash h;
    random_bits r{32};
    for (int i = 0; i < numbers; ++i) {
        const float x = random_float(r);
        if (!std::isfinite(x)) continue;
        h.fold(number_text_single(x));
        string_cleanup(1, 0);
    }
    EXPECT_EQ(h.value, single_texts_hash) << std::hex << "0x" << h.value;
}

TEST(strings, result_texts_of_timer_differences_are_the_linux_builds) {
    // The result line's number: the difference of two timer readings formed in extended precision and
    // rounded to double, for readings a single precision time of day can give.
    fresh();
    platform::set_extended_precision();
    text_hash h;
    random_bits r{33};
    for (int i = 0; i < numbers; ++i) {
        const double start = double(float(double(r.next() % 86400000) / 1000.0));
        const double span = double(r.next() % 100000) / 1000.0;
        const double end = double(float(start + span));
        const double elapsed = static_cast<double>(platform::extended(end) - platform::extended(start));
        h.fold(number_text_double(elapsed));
        h.fold(number_text_extended(platform::extended(end) - platform::extended(start)));
        string_cleanup(1, 0);
    }
    EXPECT_EQ(h.value, result_texts_hash) << std::hex << "0x" << h.value;
}
