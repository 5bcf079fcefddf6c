// Tests of the software extended format: bit for bit the x87 unit's results, on millions of random
// operands and on every pair of a table of edge values. Where long double is the x87 format each case is
// also computed by the unit itself; everywhere, all results fold into a hash that must equal the one the
// unit's results give, so a build without an x87 (WebAssembly) shows the same bits over the same cases.
#include "platform/precision.h"
#include "platform/soft_extended.h"

#include "support/random_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zantrel;
using platform::soft_extended;

namespace {

#if LDBL_MANT_DIG == 64
constexpr bool have_x87 = true;
#else
constexpr bool have_x87 = false;
#endif

using test::random_bits;

// A significand with a random number of trailing zeros: few significant bits make exact results, and
// exactly-halfway ones, common.
uint64_t random_significand(random_bits& r) {
    const int zeros = r.below(64);
    return (r.next() | uint64_t(1) << 63) >> zeros << zeros;
}

// The values the runtime's expressions are made of: doubles, floats and integers of every class, near
// the edges of their ranges and with few significant bits.
double random_double(random_bits& r) {
    switch (r.below(4)) {
    case 0:
        return std::bit_cast<double>(r.next()); // every class, subnormals and NaNs included
    case 1: {
        const uint64_t fraction = random_significand(r) >> 11 & ((uint64_t(1) << 52) - 1);
        const int biased = r.below(2) ? r.below(60) : 2047 - r.below(60); // near the edges of the range
        return std::bit_cast<double>(uint64_t(r.below(2)) << 63 | uint64_t(biased) << 52 | fraction);
    }
    default: {
        const uint64_t fraction = random_significand(r) >> 11 & ((uint64_t(1) << 52) - 1);
        const int biased = 1023 - 70 + r.below(140);
        return std::bit_cast<double>(uint64_t(r.below(2)) << 63 | uint64_t(biased) << 52 | fraction);
    }
    }
}

float random_float(random_bits& r) {
    if (r.below(2)) return std::bit_cast<float>(uint32_t(r.next()));
    const uint32_t fraction = uint32_t(random_significand(r) >> 40) & ((1u << 23) - 1);
    const int biased = r.below(3) == 0 ? r.below(256) : 127 - 30 + r.below(60);
    return std::bit_cast<float>(uint32_t(r.below(2)) << 31 | uint32_t(biased) << 23 | fraction);
}

int64_t random_int64(random_bits& r) {
    switch (r.below(3)) {
    case 0:
        return int64_t(r.next());
    case 1: {
        const int64_t below = r.below(4096);
        return r.below(2) ? INT64_MAX - below : INT64_MIN + below; // near both ends
    }
    default: {
        const int shift = r.below(64);
        const int64_t magnitude = int64_t(r.next() >> shift);
        return r.below(2) ? magnitude : int64_t(0 - uint64_t(magnitude));
    }
    }
}

uint64_t random_uint64(random_bits& r) {
    if (r.below(2)) return UINT64_MAX - uint64_t(r.below(4096));
    const int shift = r.below(64);
    return r.next() >> shift;
}

// Any value of the format the unit can produce: every exponent, denormals, infinities, NaNs quiet and
// signalling. (The encodings the unit never produces and rejects as invalid, unnormals and pseudo-NaNs,
// are not among them.) Each random draw is a statement of its own, so that every compiler draws them in
// the same order.
soft_extended random_extended(random_bits& r) {
    const uint16_t sign = r.below(2) ? 0x8000 : 0;
    const int form = r.below(10);
    const uint64_t significand = random_significand(r);
    switch (form) {
    case 0: {
        const int shift = 1 + r.below(63);
        return platform::soft_from_bits(significand >> shift, sign); // denormal
    }
    case 1:
        switch (r.below(4)) {
        case 0:
            return platform::soft_from_bits(0, sign);
        case 1:
            return platform::soft_from_bits(uint64_t(1) << 63, sign | 0x7FFF);
        default: {
            const uint64_t payload = r.next() & ((uint64_t(1) << 62) - 1);
            const uint64_t quiet = r.below(2) ? uint64_t(1) << 62 : 0;
            return platform::soft_from_bits(uint64_t(1) << 63 | quiet | (payload | (quiet ? 0 : 1)), sign | 0x7FFF);
        }
        }
    case 2:
        return platform::soft_from_bits(significand, uint16_t(sign | (1 + r.below(80)))); // tiny
    case 3:
        return platform::soft_from_bits(significand, uint16_t(sign | (0x7FFE - r.below(80)))); // huge
    case 4:
        return platform::soft_from_bits(significand, uint16_t(sign | (1 + r.below(0x7FFE))));
    default: // near one, where sums and differences of close values lose and keep bits
        return platform::soft_from_bits(significand, uint16_t(sign | (16383 - 70 + r.below(140))));
    }
}

// One operand of a case: a converted runtime value or any extended value.
soft_extended random_operand(random_bits& r) {
    switch (r.below(5)) {
    case 0:
        return soft_extended(random_double(r));
    case 1:
        return soft_extended(random_float(r));
    case 2:
        return r.below(2) ? soft_extended(random_int64(r)) : soft_extended(random_uint64(r));
    default:
        return random_extended(r);
    }
}

#if LDBL_MANT_DIG == 64
long double hardware(soft_extended x) {
    long double h = 0;
    std::memcpy(&h, &x.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&h) + 8, &x.sign_exponent, 2);
    return h;
}
soft_extended bits_of(long double h) {
    soft_extended x;
    std::memcpy(&x.significand, &h, 8);
    std::memcpy(&x.sign_exponent, reinterpret_cast<const char*>(&h) + 8, 2);
    return x;
}
#endif

std::string shown(soft_extended x) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
    return text;
}

// Runs every operation on the soft type, on the unit where there is one, and folds the soft results into
// a hash; reports the first few disagreements.
class checker {
public:
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t cases = 0;
    int mismatches = 0;

    void conversions(double d, float f, int64_t i, uint64_t u) {
        const soft_extended sd(d), sf(f), si(i), su(u);
        fold(sd);
        fold(sf);
        fold(si);
        fold(su);
#if LDBL_MANT_DIG == 64
        agree(sd, bits_of(static_cast<long double>(d)), "from double", std::bit_cast<uint64_t>(d));
        agree(sf, bits_of(static_cast<long double>(f)), "from float", std::bit_cast<uint32_t>(f));
        agree(si, bits_of(static_cast<long double>(i)), "from int64", uint64_t(i));
        agree(su, bits_of(static_cast<long double>(u)), "from uint64", u);
#endif
    }

    void pair(soft_extended a, soft_extended b) {
        ++cases;
        const soft_extended results[] = {a + b, a - b, a * b, a / b};
        const unsigned order = unsigned(a < b) | unsigned(a <= b) << 1 | unsigned(a > b) << 2 |
                               unsigned(a >= b) << 3 | unsigned(a == b) << 4 | unsigned(a != b) << 5;
        fold(order);
        for (const soft_extended& x : results)
            fold(x);
        for (const soft_extended& x : {a, results[0], results[1], results[2], results[3]}) {
            fold(std::bit_cast<uint64_t>(static_cast<double>(x)));
            fold(std::bit_cast<uint32_t>(static_cast<float>(x)));
            fold(uint64_t(platform::soft_nearest_int64(x)));
        }
#if LDBL_MANT_DIG == 64
        const long double ha = hardware(a), hb = hardware(b);
        const long double expected[] = {ha + hb, ha - hb, ha * hb, ha / hb};
        const char* names[] = {"+", "-", "*", "/"};
        for (int k = 0; k < 4; ++k)
            agree(results[k], bits_of(expected[k]), names[k], a, b);
        const unsigned hardware_order = unsigned(ha < hb) | unsigned(ha <= hb) << 1 | unsigned(ha > hb) << 2 |
                                        unsigned(ha >= hb) << 3 | unsigned(ha == hb) << 4 |
                                        unsigned(ha != hb) << 5;
        if (order != hardware_order) report("comparisons", a, b, std::to_string(order), std::to_string(hardware_order));
        const soft_extended inputs[] = {a, results[0], results[1], results[2], results[3]};
        const long double hardware_inputs[] = {ha, expected[0], expected[1], expected[2], expected[3]};
        for (int k = 0; k < 5; ++k) {
            const soft_extended x = inputs[k];
            const long double h = hardware_inputs[k];
            const uint64_t d = std::bit_cast<uint64_t>(static_cast<double>(x));
            const uint64_t hd = std::bit_cast<uint64_t>(static_cast<double>(h));
            if (d != hd) report("to double", x, x, std::to_string(d), std::to_string(hd));
            const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(x));
            const uint32_t hf = std::bit_cast<uint32_t>(static_cast<float>(h));
            if (f != hf) report("to float", x, x, std::to_string(f), std::to_string(hf));
            const int64_t n = platform::soft_nearest_int64(x);
            const int64_t hn = std::llrint(h);
            if (n != hn) report("nearest int64", x, x, std::to_string(n), std::to_string(hn));
        }
#endif
    }

private:
    void fold(uint64_t v) {
        for (int k = 0; k < 8; ++k) {
            hash ^= (v >> (8 * k)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }
    void fold(soft_extended x) {
        fold(x.significand);
        fold(uint64_t(x.sign_exponent));
    }
    void agree(soft_extended got, soft_extended want, const char* what, uint64_t input) {
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent)
            report(what, soft_extended(), soft_extended(), shown(got) + " of input " + std::to_string(input),
                   shown(want));
    }
    void agree(soft_extended got, soft_extended want, const char* what, soft_extended a, soft_extended b) {
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent)
            report(what, a, b, shown(got), shown(want));
    }
    void report(const char* what, soft_extended a, soft_extended b, const std::string& got, const std::string& want) {
        if (++mismatches <= 10)
            ADD_FAILURE() << what << " of " << shown(a) << " and " << shown(b) << ": soft " << got << ", x87 " << want;
    }
};

// The hash of every result over the random cases below and over the edge table's pairs, as the x87
// unit gives them (checked case by case where there is one).
constexpr uint64_t random_cases = uint64_t(1) << 21;
constexpr uint64_t random_cases_hash = 0x8391e03856c450c7;
constexpr uint64_t edge_pairs_hash = 0xf0e08ca02f0442d4;

std::vector<soft_extended> edge_values() {
    std::vector<soft_extended> v;
    const double doubles[] = {0.0, 1.0, 0.5, 1.5, 2.5, 3.0, 0.1, 1.0 / 3.0, 50.0, 640.0, 18.2, 1000.0,
                              4294967295.0, 9007199254740992.0, 9007199254740993.0, 9223372036854775807.0,
                              18446744073709551616.0, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN,
                              0x1p-1022 * 1.5, double(FLT_MAX), double(FLT_MIN), double(FLT_TRUE_MIN), 0x1p-53,
                              0x1p-64, 0x1p-63, 1.0 + 0x1p-52, INFINITY};
    for (const double d : doubles) {
        v.push_back(soft_extended(d));
        v.push_back(soft_extended(-d));
    }
    v.push_back(soft_extended(std::bit_cast<double>(uint64_t(0x7FF8000000000000)))); // quiet NaN
    v.push_back(soft_extended(std::bit_cast<double>(uint64_t(0xFFF0000000000001)))); // signalling NaN
    const uint16_t huge = 0x7FFE, tiny = 1;
    for (const uint16_t sign : {uint16_t(0), uint16_t(0x8000)}) {
        v.push_back(platform::soft_from_bits(~uint64_t(0), sign | huge));               // the largest
        v.push_back(platform::soft_from_bits(uint64_t(1) << 63, sign | tiny));          // smallest normal
        v.push_back(platform::soft_from_bits(1, sign));                                 // smallest denormal
        v.push_back(platform::soft_from_bits(~uint64_t(0) >> 1, sign));                 // largest denormal
        v.push_back(platform::soft_from_bits(~uint64_t(0), sign | 16383));              // just below 2
        v.push_back(platform::soft_from_bits(uint64_t(1) << 63 | 1, sign | 16383));     // just above 1
        v.push_back(platform::soft_from_bits(uint64_t(3) << 62, sign | (16383 + 62))); // 2^63 + 2^62
        v.push_back(platform::soft_from_bits(~uint64_t(0), sign | (16383 + 62)));      // 2^63 - 0.5
        v.push_back(platform::soft_from_bits(uint64_t(1) << 63, sign | 0x7FFF));        // infinity
        v.push_back(platform::soft_from_bits(uint64_t(0xC0000000DEADBEEF), sign | 0x7FFF)); // quiet NaN
        v.push_back(platform::soft_from_bits(uint64_t(0x800000000000BEEF), sign | 0x7FFF)); // signalling NaN
    }
    v.push_back(soft_extended(INT64_MIN));
    v.push_back(soft_extended(INT64_MAX));
    v.push_back(soft_extended(UINT64_MAX));
    return v;
}

} // namespace

TEST(platform, soft_extended_gives_the_x87_bits_on_millions_of_random_operands) {
    platform::set_extended_precision();
    checker c;
    random_bits r{20270102};
    for (uint64_t i = 0; i < random_cases && c.mismatches < 10; ++i) {
        const double d = random_double(r);
        const float f = random_float(r);
        const int64_t i64 = random_int64(r);
        const uint64_t u64 = random_uint64(r);
        c.conversions(d, f, i64, u64);
        const soft_extended a = random_operand(r);
        const soft_extended b = r.below(8) == 0 ? a : random_operand(r); // equal operands now and then
        c.pair(a, b);
    }
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(c.hash, random_cases_hash) << std::hex << "0x" << c.hash << (have_x87 ? " (the x87's)" : "");
}

TEST(platform, soft_extended_gives_the_x87_bits_on_every_pair_of_edge_values) {
    platform::set_extended_precision();
    checker c;
    const std::vector<soft_extended> values = edge_values();
    for (const soft_extended a : values)
        for (const soft_extended b : values)
            c.pair(a, b);
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(c.hash, edge_pairs_hash) << std::hex << "0x" << c.hash << (have_x87 ? " (the x87's)" : "");
}

TEST(platform, soft_extended_rounds_once_to_nearest_with_ties_to_even) {
    // Values a double evaluation would round twice or not at all, stored as the x87 stores them.
    using platform::extended;
    struct store_case {
        extended value;
        double as_double;
        float as_single;
    };
    const store_case stores[] = {
        {extended(1.0) + 0x1p-64, 1.0, 1.0f},                                // a tie in extended: to the even 1
        {extended(1.0) + 0x1p-53, 1.0, 1.0f},                                // exact; a tie for double, to even
        {extended(1.0) + 0x1p-53 + 0x1p-60, 1.0 + 0x1p-52, 1.0f},            // just above the tie: up
        {extended(1.0) + 0x1p-24 + 0x1p-60, 1.0 + 0x1p-24, 1.0f + 0x1p-23f}, // single rounds up, not to a tie
        {extended(16777216.0) + 1.0, 16777217.0, 16777216.0f},               // single's tie to even
        {extended(16777216.0) + 1.0 + 0x1p-20, 16777217.0 + 0x1p-20, 16777218.0f},
        {extended(DBL_MAX) + 0x1p970, INFINITY, INFINITY},                   // double's last tie overflows
        {extended(DBL_MAX) + 0x1p969, DBL_MAX, INFINITY},                    // below it: the largest double
        {extended(DBL_TRUE_MIN) * 1.5, 2 * DBL_TRUE_MIN, 0.0f},              // a subnormal tie, to even
        {extended(DBL_TRUE_MIN) * 2.5, 2 * DBL_TRUE_MIN, 0.0f},
        {extended(DBL_TRUE_MIN) * 0.5, 0.0, 0.0f},                           // half the least one: to zero
        {extended(-DBL_TRUE_MIN) * 0.5, -0.0, -0.0f},
        {extended(FLT_TRUE_MIN) * 1.5, 1.5 * FLT_TRUE_MIN, 2 * FLT_TRUE_MIN},
        {extended(-1.0) + 1.0, 0.0, 0.0f},                                   // an exact zero is positive
        {extended(-0.0) + -0.0, -0.0, -0.0f},
        {extended(1.0) / 3.0 * 3.0, 1.0, 1.0f},
    };
    for (const store_case& c : stores) {
        EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(c.value)), std::bit_cast<uint64_t>(c.as_double))
            << c.as_double;
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(c.value)), std::bit_cast<uint32_t>(c.as_single))
            << c.as_single;
    }
    struct nearest_case {
        extended x;
        int64_t n;
    };
    const nearest_case nearest[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-2.5, -2},
        {-0.5, 0},
        {0x1.fffffffffffffp51, 4503599627370496}, // a tie, to even
        {extended(INT64_MAX), INT64_MAX},
        {extended(INT64_MAX) + 0.5, INT64_MIN}, // rounds to 2^63, outside the range
        {extended(uint64_t(1) << 63), INT64_MIN},
        {extended(INT64_MIN), INT64_MIN},
        {extended(INT64_MIN) - 0.5, INT64_MIN},
        {extended(INFINITY), INT64_MIN},
        {extended(NAN), INT64_MIN},
    };
    for (const nearest_case& c : nearest)
        EXPECT_EQ(platform::nearest_int64(c.x), c.n) << static_cast<double>(c.x);
}
