// PPM reading for the probe's file commands; only the binary form the probe itself writes.
#include "picture_file.h"

#include <cctype>

namespace zantrel::probe {

namespace {
// The next header number, past white space and '#' comments; -1 when there is none.
long header_number(std::istream& in) {
    for (int c = in.peek(); c != EOF; c = in.peek()) {
        if (c == '#') {
            while (in && in.get() != '\n') {
            }
        } else if (std::isspace(c)) {
            in.get();
        } else {
            break;
        }
    }
    long value = -1;
    if (!(in >> value)) return -1;
    return value;
}
} // namespace

std::optional<rgb_picture> read_ppm(std::istream& in) {
    char magic[2] = {};
    in >> std::ws;
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6') return std::nullopt;
    const long width = header_number(in);
    const long height = header_number(in);
    const long maxval = header_number(in);
    // A screen is a few thousand pixels a side; anything larger is not a picture of one.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || maxval != 255) return std::nullopt;
    if (!std::isspace(in.get())) return std::nullopt; // exactly one white space before the pixels
    rgb_picture picture;
    picture.width = int(width);
    picture.height = int(height);
    picture.pixels.resize(size_t(width) * size_t(height));
    unsigned char rgb[3];
    for (uint32_t& pixel : picture.pixels) {
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return std::nullopt;
        pixel = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    return picture;
}

} // namespace zantrel::probe
