// Full-screen state shared between presentation and the keyboard's Alt+Enter shortcut, which reads the
// current mode and asks for the next one. Header-only so that the keyboard need not link presentation.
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
