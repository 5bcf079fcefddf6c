// The built-in colour tables (the VGA's default 256 colours and the EGA's 64) and palette_reset, which
// loads a surface's palette with its mode's defaults.
#pragma once
#include <array>
#include <cstdint>

namespace zantrel {

struct surface;

// Stored tables, alpha byte 0.
extern const std::array<uint32_t, 256> stored_palette_256;
extern const std::array<uint32_t, 64> stored_palette_64;

// Working tables, alpha 0xFF after start-up; every use reads these.
extern uint32_t standard_palette_256[256];
extern uint32_t standard_palette_64[64];

// Loads the mode's default entries; entries the mode does not name are left alone.
void palette_reset(surface* s);

// Start-up: copy the stored colour tables into the working ones with alpha 0xFF.
void palettes_init();

} // namespace zantrel
