// The pace of a loop that polls the key queue: reading a key never waits for one, so a caller that wants
// a key reads again and again. Reads that follow one another without a pause and find nothing give up
// the processor for real (a short sleep that grows to a few milliseconds) instead of only yielding,
// which on an idle machine returns at once and keeps a core busy; a key still answers within the sleep.
#pragma once
#include <cstdint>

namespace zantrel {

// One polling thread's recent reads.
struct key_poll_state {
    int32_t empty_streak = 0;        // reads in a row that found nothing, each soon after the one before
    double last_empty_end_ms = -1e9; // when the last read that found nothing returned
};

// A read that comes later than this after an empty one is not part of a polling loop.
constexpr double key_poll_gap_ms = 2.0;
// The first reads of a streak only yield, as a single read always does.
constexpr int32_t key_poll_yields = 4;
// Then 1 ms sleeps, until the streak is this long; after that the longest sleep.
constexpr int32_t key_poll_short_sleeps_until = 24;
constexpr uint32_t key_poll_longest_sleep_ms = 8;

// The sleep before the next read at now_ms: 0 (yield) or a few milliseconds.
uint32_t key_poll_pause_ms(key_poll_state& state, double now_ms);
// Records the read's outcome when it returns at now_ms.
void key_poll_done(key_poll_state& state, bool found_key, double now_ms);

} // namespace zantrel
