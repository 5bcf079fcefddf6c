// Request words between the program thread's screen changes and frame production on the housekeeping
// thread. They live here, below both, so that screen modes and the keyboard can ask without knowing
// production, and production can answer without knowing who asked.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// The pause of frame production around a screen rebuild. The mode change moves off -> requested and
// yields until it reads granted; production grants at the start or end of its next call and reads
// nothing of the display surface until the word is back at off, which the mode change writes when done.
enum class production_pause_state : int32_t { off = 0, requested = 1, granted = 2 };
inline std::atomic<production_pause_state> production_pause{production_pause_state::off};

// Cleared whenever the display's mode, size or font changes: the next frame is built in full.
// Set by frame production after every frame it makes.
inline std::atomic<int32_t> previous_frame_valid{0};

// Set (to 1) by the Alt+Enter shortcut; frame production builds its next frame in full, even from an
// unchanged screen, and clears it when that frame is made.
inline std::atomic<int32_t> force_full_frame{0};

} // namespace zantrel
