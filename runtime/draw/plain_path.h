// Switch for tests: forces every line and fill through the pixel-by-pixel path, the reference that the
// run-writing shortcuts must match exactly.
#pragma once
#include <atomic>

namespace zantrel {

extern std::atomic<bool> drawing_plain_path;

// Turns the shortcuts off (true) or back on (false).
inline void force_plain_drawing(bool on) {
    drawing_plain_path.store(on, std::memory_order_relaxed);
}

inline bool plain_drawing() {
    return drawing_plain_path.load(std::memory_order_relaxed);
}

} // namespace zantrel
