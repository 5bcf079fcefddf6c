// The blend and alpha tables for 32-bit surfaces. Filling them takes about a tenth of a second and
// touches 16 MB, so they are filled by the first blend that needs them rather than at start-up: a
// program that never blends (the benchmark) never pays for them.
#include "draw/blend_tables.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace zantrel {

alignas(64) uint8_t blend_table[256][256][256];
alignas(64) uint8_t alpha_table[256][256];

namespace {

std::once_flag build_once;
std::atomic<bool> built{false};

void fill_tables() {
    for (int a = 0; a < 256; ++a) {
        const float f = static_cast<float>(a) / 255.0f;
        // Products of a single-precision factor and an 8-bit channel are exact in double, and so is
        // their sum, so the one rounding to single below is the only one.
        const double fs = f;
        const double fd = 1.0 - fs;
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                const float mix = static_cast<float>(fs * s + fd * d);
                blend_table[a][s][d] = static_cast<uint8_t>(std::lrintf(mix));
            }
        }
    }
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            const float x = static_cast<float>(i) / 255.0f;
            const float y = static_cast<float>(j) / 255.0f;
            // Extended precision keeps the product exact before its rounding to single.
            const float p = static_cast<float>((1.0L - x) * (1.0L - y));
            alpha_table[i][j] = static_cast<uint8_t>(std::lrintl((1.0L - p) * 255.0L));
        }
    }
}

} // namespace

void blend_tables_build() {
    std::call_once(build_once, [] {
        fill_tables();
        built.store(true, std::memory_order_release);
    });
}

bool blend_tables_ready() {
    return built.load(std::memory_order_acquire);
}

} // namespace zantrel
