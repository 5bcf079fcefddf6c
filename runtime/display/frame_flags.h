// Requests to frame production from other threads: the keyboard's full-screen shortcut asks for one frame
// built whatever changed. Header-only so that modules on this floor need not link frame production.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// Set (to 1) by the Alt+Enter shortcut; frame production builds its next frame in full, even from an
// unchanged screen, and clears it when that frame is made.
inline std::atomic<int32_t> force_full_frame{0};

} // namespace zantrel
