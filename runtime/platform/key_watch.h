// The keyboard as the window receives it, read from the window system's own key events: the window
// library's key callbacks lose what a key is under some modifiers (Control+Enter, Shift+Tab, Control
// with digits), drop keypad keys and Pause, and cannot tell an auto-repeat from a new press.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zantrel::platform {

// What a key is, named without reference to the window system. The function keys are consecutive.
enum class key_kind : uint8_t {
    none,      // a key the runtime has no use for: lock keys, unassigned keys, dead keys
    character, // a key that types a character byte
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    home,
    up,
    page_up,
    left,
    centre, // keypad 5 with Num Lock off
    right,
    end,
    down,
    page_down,
    insert,
    del,
    left_shift,
    right_shift,
    left_control,
    right_control,
    left_alt,
    right_alt,
    pause,
    control_break, // Pause together with Control, which keyboards report as a key of its own
};

struct key_event {
    bool down = false;
    key_kind kind = key_kind::none;
    // For key_kind::character: the byte the key types with Shift, Caps Lock and Num Lock applied and
    // Control ignored (Control+2 is the 2 key, Control+Enter the Enter key), so the runtime's
    // translation table sees the key itself.
    uint8_t character = 0;
};

using key_event_handler = void (*)(const key_event& event);

// Starts reading the key events of `window` that the current GL context's connection (the window
// library's) receives, and asks the server to send a held key's repeats as presses alone. Call on the
// window thread right after the window is made; false when the events cannot be read.
bool key_watch_start(uintptr_t window);
// Calls hook on the window thread each time a key event of the window is read from the connection (inside
// the window library's reading, so the hook must only take note); the events are handed on by a
// key_watch_poll after the window library has handled them.
void key_watch_on_noted(void (*hook)());
// Key events noted and not yet handed on (window thread).
std::size_t key_watch_noted();
// True once the watch is running: every key then comes through key_watch_poll.
bool key_watch_running();
// Delivers, in order, the key events the window library has already taken from its queue and not yet
// delivered here; never blocks. An auto-repeat comes as a further key-down with no key-up before it,
// and a release gives the key its press gave. Called before each key callback of the window library,
// so keys keep their order with everything else the window handles.
void key_watch_poll(key_event_handler handler);

} // namespace zantrel::platform
