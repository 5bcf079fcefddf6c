// The operating system's view of the keyboard: lock-key toggle states and held modifier keys, from X.
#pragma once

namespace zantrel::platform {

struct lock_states {
    bool scroll_lock = false;
    bool caps_lock = false;
    bool num_lock = false;
};

struct held_modifiers {
    bool scroll_lock = false;
    bool left_shift = false;
    bool right_shift = false;
    bool left_control = false;
    bool right_control = false;
    bool left_alt = false;
    bool right_alt = false;
};

// The lock keys' toggle states (keyboard indicators); all off when no display can be reached.
lock_states read_lock_states();
// Which modifier keys are held right now; none when no display can be reached.
held_modifiers read_held_modifiers();

} // namespace zantrel::platform
