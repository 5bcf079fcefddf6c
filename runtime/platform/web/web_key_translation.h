// From the page's DOM keyboard events to the keys of key_watch.h: how one event names its key, from its
// `code` (the physical key) and `key` (what it types with the modifiers and lock keys applied), and how a
// run of events becomes presses and releases, with auto-repeat as presses alone. Free of the browser, so
// that it can be tried on made-up events, natively too.
#pragma once
#include "platform/key_watch.h"

#include <map>
#include <string>
#include <string_view>

namespace zantrel::platform {

// One keydown or keyup as the page received it.
struct dom_key_record {
    bool press = false;    // keydown; else keyup
    std::string_view code; // KeyboardEvent.code, e.g. "KeyA", "Numpad7", "ShiftRight"
    std::string_view key;  // KeyboardEvent.key, e.g. "a", "Home", "Cancel"
    bool control = false;  // KeyboardEvent.ctrlKey
};

// The key and character of one event. Named keys (function, navigation, modifiers, Enter, Tab) are known
// by their code, so no modifier can turn them into something else; keypad keys by what Num Lock and
// Shift made of them (their `key`); every other key by the character it types, Control ignored (the
// browser gives Control+A's `key` as "a"). Pause with Control (or the "Cancel" key browsers report for
// it) is Break.
key_event describe_dom_key(const dom_key_record& record);

// What each key's last press was delivered as, while the key is down, by its code.
using dom_pressed_keys = std::map<std::string, key_event, std::less<>>;

// Delivers one event. A press while the key is down (the browser's auto-repeat) and a release give what
// the key's first press gave, so a key pressed as "A" is let go as "A" even when Shift went up first.
// Returns the event delivered; key_kind::none (not delivered) for a key the runtime has no use for.
key_event dom_key_deliver(const dom_key_record& record, dom_pressed_keys& pressed);

} // namespace zantrel::platform
