// Start-up sampling, queue reset and the housekeeping thread's lock-key synchronisation.
#include "input/key_sync.h"

#include "input/key_codes.h"
#include "input/key_events.h"
#include "input/key_queue.h"
#include "platform/keyboard_state.h"

namespace zantrel {

namespace kc = key_code;

// Turns one sample of the system's keyboard into held keys. Scroll Lock has two codes: its toggle
// goes in through hold_key, with no other effect, while the physical key goes through key_down.
// Caps and Num Lock have one code each, held while the toggle is on.
void keyboard_state_init(const os_keyboard_state& os) {
    if (os.scroll_lock_on) hold_key(kc::scroll_lock_on);
    const struct {
        bool down;
        int32_t code;
    } keys[] = {
        {os.scroll_lock_down, kc::scroll_lock},
        {os.left_shift_down, kc::left_shift},
        {os.right_shift_down, kc::right_shift},
        {os.left_control_down, kc::left_control},
        {os.right_control_down, kc::right_control},
        {os.left_alt_down, kc::left_alt},
        {os.right_alt_down, kc::right_alt},
        {os.caps_lock_on, kc::caps_lock},
        {os.num_lock_on, kc::num_lock},
    };
    for (const auto& k : keys)
        if (k.down) key_down(k.code);
    // hold_key leaves the status bytes alone, so they are recomputed once everything is recorded.
    keyboard_refresh();
}

void key_queues_init() {
    key_hit_queue_reset();
    key_queue_reset();
}

// Compares each toggle with the held keys and acts only on a difference, so repeated calls with
// unchanged toggles do nothing.
void lock_key_sync(const os_keyboard_state& os) {
    const bool scroll_held = is_key_down(kc::scroll_lock_on) != 0;
    if (os.scroll_lock_on != scroll_held) {
        if (os.scroll_lock_on)
            hold_key(kc::scroll_lock_on);
        else
            release_key(kc::scroll_lock_on);
        keyboard_refresh();
    }
    const struct {
        bool on;
        int32_t code;
    } toggles[] = {{os.caps_lock_on, kc::caps_lock}, {os.num_lock_on, kc::num_lock}};
    for (const auto& t : toggles) {
        const bool held = is_key_down(t.code) != 0;
        // Caps and Num Lock go through the full key handlers, unlike Scroll Lock above. With Caps
        // Lock on but not held, key_down runs; when both agree, the refresh is skipped.
        if (t.on && !held)
            key_down(t.code);
        else if (!t.on && held)
            key_up(t.code);
        else
            continue;
        keyboard_refresh();
    }
}

// Locks and modifiers come from two separate reads, so a key changing in between can show in only
// one.
void keyboard_state_init() {
    const platform::lock_states locks = platform::read_lock_states();
    const platform::held_modifiers held = platform::read_held_modifiers();
    os_keyboard_state os;
    os.scroll_lock_on = locks.scroll_lock;
    os.caps_lock_on = locks.caps_lock;
    os.num_lock_on = locks.num_lock;
    os.scroll_lock_down = held.scroll_lock;
    os.left_shift_down = held.left_shift;
    os.right_shift_down = held.right_shift;
    os.left_control_down = held.left_control;
    os.right_control_down = held.right_control;
    os.left_alt_down = held.left_alt;
    os.right_alt_down = held.right_alt;
    keyboard_state_init(os);
}

void lock_key_sync() {
    const platform::lock_states locks = platform::read_lock_states();
    // The key-down fields stay false; the comparison reads only the three toggles.
    os_keyboard_state os;
    os.scroll_lock_on = locks.scroll_lock;
    os.caps_lock_on = locks.caps_lock;
    os.num_lock_on = locks.num_lock;
    lock_key_sync(os);
}

} // namespace zantrel
