// The built-in colour tables and palette_reset. The 256-colour table is built at compile time from the
// VGA's default layout: 16 standard colours, a grey ramp, nine runs of 24 hues and a black tail.
#include "surfaces/palettes.h"

#include <array>
#include <cstring>

#include "surfaces/surface.h"

namespace zantrel {

namespace {

// 6-bit DAC level to 8 bits, rounded to nearest.
constexpr uint32_t level8(uint32_t v) {
    return (v * 255 + 31) / 63;
}
constexpr uint32_t rgb6(uint32_t r, uint32_t g, uint32_t b) {
    return level8(r) << 16 | level8(g) << 8 | level8(b);
}

constexpr std::array<uint32_t, 256> make_palette_256() {
    std::array<uint32_t, 256> p{};
    constexpr uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    constexpr uint32_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    constexpr uint32_t runs[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (int i = 0; i < 16; ++i)
        p[i] = standard[i];
    for (int i = 0; i < 16; ++i)
        p[16 + i] = rgb6(greys[i], greys[i], greys[i]);
    int n = 32;
    for (const auto& l : runs) {
        // Around the colour wheel from blue: red rises, blue falls, green rises, red falls, blue rises,
        // green falls; each leg moves one component through the run's levels.
        uint32_t r = l[0], g = l[0], b = l[4];
        p[n++] = rgb6(r, g, b);
        for (int k = 1; k <= 4; ++k)
            p[n++] = rgb6(r = l[k], g, b);
        for (int k = 3; k >= 0; --k)
            p[n++] = rgb6(r, g, b = l[k]);
        for (int k = 1; k <= 4; ++k)
            p[n++] = rgb6(r, g = l[k], b);
        for (int k = 3; k >= 0; --k)
            p[n++] = rgb6(r = l[k], g, b);
        for (int k = 1; k <= 4; ++k)
            p[n++] = rgb6(r, g, b = l[k]);
        for (int k = 3; k >= 1; --k)
            p[n++] = rgb6(r, g = l[k], b);
    }
    return p; // 248..255 stay black
}

constexpr std::array<uint32_t, 64> make_palette_64() {
    std::array<uint32_t, 64> p{};
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t blue = 0xAA * (i & 1) + 0x55 * (i >> 3 & 1);
        uint32_t green = 0xAA * (i >> 1 & 1) + 0x55 * (i >> 4 & 1);
        uint32_t red = 0xAA * (i >> 2 & 1) + 0x55 * (i >> 5 & 1);
        p[i] = red << 16 | green << 8 | blue;
    }
    return p;
}

} // namespace

constexpr std::array<uint32_t, 256> stored_palette_256 = make_palette_256();
constexpr std::array<uint32_t, 64> stored_palette_64 = make_palette_64();
static_assert(stored_palette_256[32] == 0x0000FF && stored_palette_256[40] == 0xFF0000 &&
              stored_palette_256[104] == 0x000071 && stored_palette_256[176] == 0x000041);
static_assert(stored_palette_64[20] == 0xAA5500 && stored_palette_64[56] == 0x555555 &&
              stored_palette_64[63] == 0xFFFFFF);

uint32_t standard_palette_256[256];
uint32_t standard_palette_64[64];

void palette_reset(surface* s) {
    uint32_t* p = s->palette;
    if (!p) return; // 32-bit surfaces have none
    switch (s->mode_number) {
    case 32:
        return;
    case 1: {
        static constexpr int from[4] = {0, 3, 5, 7};
        for (int i = 0; i < 4; ++i)
            p[i] = standard_palette_256[from[i]];
        return;
    }
    case 2:
    case 11:
        p[0] = 0x00000000;
        p[1] = 0x00FFFFFF;
        return;
    case 9: {
        static constexpr int from[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
        for (int i = 0; i < 16; ++i)
            p[i] = standard_palette_64[from[i]];
        return;
    }
    case 10:
        // Attributes into frame production's monochrome blink table; entries 0..3 are its business.
        p[4] = 0;
        p[5] = 4;
        p[6] = 6;
        p[7] = 8;
        return;
    case 13:
    case 256:
        std::memcpy(p, standard_palette_256, 256 * sizeof(uint32_t));
        return;
    default:
        std::memcpy(p, standard_palette_256, 16 * sizeof(uint32_t));
        return;
    }
}

void palettes_init() {
    for (int i = 0; i < 256; ++i)
        standard_palette_256[i] = stored_palette_256[i] | 0xFF000000u;
    for (int i = 0; i < 64; ++i)
        standard_palette_64[i] = stored_palette_64[i] | 0xFF000000u;
}

} // namespace zantrel
