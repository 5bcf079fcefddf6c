// Pictures from files: the screen text of a picture captured elsewhere (a browser's canvas, a saved
// shot) is read with the same glyph matching as a live window.
#pragma once
#include "screen_text.h"

#include <istream>
#include <optional>

namespace zantrel::probe {

// One binary PPM picture (P6, maxval 255, as `window_probe shot` writes); none when the stream holds
// no such picture. Several pictures may follow each other in one stream.
std::optional<rgb_picture> read_ppm(std::istream& in);

} // namespace zantrel::probe
