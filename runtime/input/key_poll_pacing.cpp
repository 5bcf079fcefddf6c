// Pacing of key polls: a streak of quick empty reads turns the yield before each read into a sleep.
#include "input/key_poll_pacing.h"

namespace zantrel {

uint32_t key_poll_pause_ms(key_poll_state& state, double now_ms) {
    if (now_ms - state.last_empty_end_ms > key_poll_gap_ms)
        state.empty_streak = 0;
    else if (state.empty_streak < key_poll_short_sleeps_until)
        ++state.empty_streak;
    if (state.empty_streak < key_poll_yields) return 0;
    if (state.empty_streak < key_poll_short_sleeps_until) return 1;
    return key_poll_longest_sleep_ms;
}

void key_poll_done(key_poll_state& state, bool found_key, double now_ms) {
    if (found_key) {
        state.empty_streak = 0;
        state.last_empty_end_ms = -1e9;
        return;
    }
    state.last_empty_end_ms = now_ms;
}

} // namespace zantrel
