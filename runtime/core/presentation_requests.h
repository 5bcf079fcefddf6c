// Full-screen request words between the keyboard's Alt+Enter shortcut (window thread, key events), which
// reads the current mode and asks for the next one, and presentation, which serves the request. They live
// here, below both, so that neither the keyboard nor presentation needs to know the other.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

constexpr int32_t fullscreen_windowed = 0;
constexpr int32_t fullscreen_stretched = 1;
constexpr int32_t fullscreen_aspect_kept = 2;
constexpr int32_t fullscreen_no_request = -1;

// Presentation mode in force: 0 windowed, 1 full screen stretched, 2 full screen with the frame's aspect
// kept. Written only by presentation (window thread).
inline std::atomic<int32_t> fullscreen_mode{fullscreen_windowed};
// Mode asked for by the shortcut, or -1; presentation takes it when no reshape is pending and writes -1.
inline std::atomic<int32_t> fullscreen_request{fullscreen_no_request};
// 1: linear filtering when scaled in full screen. Written by the shortcut.
inline std::atomic<int32_t> fullscreen_smooth{0};

} // namespace zantrel
