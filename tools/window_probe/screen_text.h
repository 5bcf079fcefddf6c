// Reading the text on the window: every character cell of a captured frame is matched against the
// runtime's 8 x 8, 8 x 14 and 8 x 16 glyphs, so tests and scripts can see what the program printed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zantrel::probe {

// A captured picture, top row first, one 0xRRGGBB word a pixel.
struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The text rows of a picture made of 8-pixel-wide cells. cell_height 8, 14 or 16, or 0 to choose it from
// the picture height (25 text rows). Paper is the picture's most common colour; every other colour is ink.
// Cells that match no glyph read as '?', characters outside printable ASCII as '.'.
std::vector<std::string> screen_text(const rgb_picture& picture, int cell_height = 0);

// The row without its trailing spaces.
std::string trim_right(const std::string& row);

} // namespace zantrel::probe
