// Random numbers that are the same on every system, compiler and standard library (splitmix64), so that a
// hash over cases drawn from them can be compared across builds.
#pragma once
#include <cstdint>

namespace zantrel::test {

// Draw one number per statement: the order of two draws in one expression is the compiler's choice.
struct random_bits {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }
};

} // namespace zantrel::test
