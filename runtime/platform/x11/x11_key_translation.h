// From X key events to the keys of key_watch.h: how one event names its key, from the key's keysyms,
// and how a run of events becomes presses and releases, with auto-repeat as presses alone. Free of any
// connection, so that it can be tried on made-up events.
#pragma once
#include "platform/key_watch.h"

#include <array>
#include <optional>
#include <vector>

namespace zantrel::platform {

// The key and character of a key event. `base_keysym` is the key's keysym in group 1, level 1 (what is
// printed on it); `typed_keysym` the one it gives with the event's Shift, Caps Lock and Num Lock but
// without Control; `control` whether Control was down (it makes the Pause key Break).
key_event describe_x_key(unsigned long base_keysym, unsigned long typed_keysym, bool control, bool down);

// One X key event of the window as it was read.
struct x_key_record {
    bool press = false; // else a release
    unsigned keycode = 0;
    unsigned state = 0;     // the modifier state of the event
    unsigned long time = 0; // the server's time stamp
};

// What each key's last press was delivered as, while the key is down.
using x_pressed_keys = std::array<std::optional<key_event>, 256>;
using x_key_describer = key_event (*)(const x_key_record& record);

// Delivers `records` in order. A release directly followed by a press of the same key with the same
// time stamp is the server's auto-repeat and is left out; `following` is the event after the last
// record, when one has been read already. A press while the key is down (a repeat) and a release give
// what the key's first press gave, so a key pressed as "A" is let go as "A" even when Shift went up
// first; a new press is named by `describe`. Keys named key_kind::none are not delivered.
void x_key_records_deliver(const std::vector<x_key_record>& records, const x_key_record* following,
                           x_pressed_keys& pressed, x_key_describer describe, key_event_handler handler);

} // namespace zantrel::platform
