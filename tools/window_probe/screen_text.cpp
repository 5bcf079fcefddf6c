// Glyph matching for screen_text: each cell becomes an ink mask that is looked up among the runtime's own
// built-in glyphs, so the decoder reads exactly what the runtime draws.
#include "screen_text.h"

#include "surfaces/fonts.h"

#include <array>
#include <map>
#include <unordered_map>

namespace zantrel::probe {

namespace {

constexpr int rows_on_screen = 25;
constexpr int cell_width = 8;

// A cell's ink as bits, row after row, leftmost pixel first; up to 16 rows of 8.
using mask = std::array<uint64_t, 2>;

struct mask_hash {
    size_t operator()(const mask& m) const { return std::hash<uint64_t>()(m[0] * 31 + m[1]); }
};

mask glyph_mask(const uint8_t* rows, int height) {
    mask m{};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < cell_width; ++x)
            if (rows[y * 8 + x]) {
                const int bit = y * 8 + x;
                m[bit / 64] |= uint64_t{1} << (bit % 64);
            }
    return m;
}

char printable(int code) {
    return code >= 32 && code <= 126 ? static_cast<char>(code) : '.';
}

// Glyph masks of one cell height; where several codes share a glyph the printable one wins.
struct glyph_set {
    std::unordered_map<mask, char, mask_hash> exact;
};

glyph_set make_glyph_set(int cell_height) {
    glyph_set set;
    // Printable ASCII first, then everything else, so shared glyphs read as the printable character.
    std::vector<int> order;
    for (int c = 32; c <= 126; ++c)
        order.push_back(c);
    for (int c = 0; c < 256; ++c)
        if (c < 32 || c > 126) order.push_back(c);
    for (int code : order) {
        const uint8_t* rows = cell_height == 8    ? stored_glyphs_8x8 + code * 64
                              : cell_height == 14 ? stored_glyphs_8x16 + code * 128 + 8
                                                  : stored_glyphs_8x16 + code * 128;
        const mask m = glyph_mask(rows, cell_height);
        const char c = m == mask{} ? ' ' : printable(code);
        set.exact.emplace(m, c);
    }
    return set;
}

const glyph_set& glyphs_for(int cell_height) {
    static const glyph_set set8 = make_glyph_set(8);
    static const glyph_set set14 = make_glyph_set(14);
    static const glyph_set set16 = make_glyph_set(16);
    return cell_height == 8 ? set8 : cell_height == 14 ? set14 : set16;
}

uint32_t most_common_colour(const rgb_picture& p) {
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < p.pixels.size(); i += 7)
        ++counts[p.pixels[i] & 0xFFFFFF];
    uint32_t best = 0;
    size_t best_count = 0;
    for (const auto& [colour, count] : counts)
        if (count > best_count) best = colour, best_count = count;
    return best;
}

} // namespace

std::vector<std::string> screen_text(const rgb_picture& picture, int cell_height) {
    if (cell_height == 0) cell_height = picture.height / rows_on_screen;
    if (cell_height != 8 && cell_height != 14 && cell_height != 16) cell_height = 16;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height)
        return {};
    const glyph_set& glyphs = glyphs_for(cell_height);
    const uint32_t paper = most_common_colour(picture);
    const int columns = picture.width / cell_width;
    const int rows = picture.height / cell_height;
    std::vector<std::string> text(rows, std::string(columns, ' '));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            mask m{};
            for (int y = 0; y < cell_height; ++y)
                for (int x = 0; x < cell_width; ++x) {
                    const size_t at =
                        static_cast<size_t>(row * cell_height + y) * picture.width + column * cell_width + x;
                    if ((picture.pixels[at] & 0xFFFFFF) != paper) {
                        const int bit = y * 8 + x;
                        m[bit / 64] |= uint64_t{1} << (bit % 64);
                    }
                }
            const auto found = glyphs.exact.find(m);
            text[row][column] = found != glyphs.exact.end() ? found->second : '?';
        }
    }
    return text;
}

std::string trim_right(const std::string& row) {
    const size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

} // namespace zantrel::probe
