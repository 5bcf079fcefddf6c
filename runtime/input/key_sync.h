// Keeping the key state in step with the operating system: the keys already down at start-up, the
// emptied queues, and the lock toggles the housekeeping thread compares every other cycle.
#pragma once

namespace zantrel {

// The lock toggles and held modifiers as the operating system reports them.
struct os_keyboard_state {
    bool scroll_lock_on = false;
    bool caps_lock_on = false;
    bool num_lock_on = false;
    bool scroll_lock_down = false;
    bool left_shift_down = false;
    bool right_shift_down = false;
    bool left_control_down = false;
    bool right_control_down = false;
    bool left_alt_down = false;
    bool right_alt_down = false;
};

// Start-up: records the lock states already on and the lock and modifier keys already down.
void keyboard_state_init(const os_keyboard_state& os);
// Start-up: empties the key-hit queue and the typed-key queue.
void key_queues_init();
// Housekeeping: makes Scroll, Caps and Num Lock in the held keys match the operating system's toggles.
void lock_key_sync(const os_keyboard_state& os);

// The same two steps with the state read from the operating system.
void keyboard_state_init();
void lock_key_sync();

} // namespace zantrel
