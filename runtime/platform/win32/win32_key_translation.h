// From Win32 key messages to the keys of key_watch.h: how one message names its key, and how a run of
// messages becomes presses and releases, with auto-repeat as presses that keep the first press's name.
// Free of any window and of the keyboard's state (the caller reads what the key types), so that it can
// be tried on made-up messages.
#pragma once
#include "platform/key_watch.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zantrel::platform {

// The key of a key message. `virtual_key` is the message's wParam; `scan` and `extended` its scan code
// (lParam bits 16-23) and extended-key bit (bit 24); `typed` the character, as a Unicode code point, that
// the key types with the message's Shift, Caps Lock and Num Lock but without Control and Alt (0 when it
// types none, or more than one, or is a dead key); `control` whether Control was down (it makes the
// Pause key Break).
key_event describe_win32_key(unsigned virtual_key, unsigned scan, bool extended, char32_t typed, bool control,
                             bool down);

// One key message of the window as it was received, already named: the keyboard state that names it
// is only right while the message is being handled.
struct win32_key_record {
    bool press = false;  // WM_KEYDOWN or WM_SYSKEYDOWN, else a release
    bool repeat = false; // a press of a key that was already down (the system's auto-repeat)
    unsigned slot = 0;   // the physical key, see win32_key_slot
    key_event named;     // what the message names its key as
};

// The physical key of a message: its scan code with the extended bit, so that a key keeps its slot
// when Num Lock or Shift changes its virtual key while it is held; the virtual key where the message has
// no scan code (keys typed by software).
constexpr unsigned win32_key_slots = 768;
unsigned win32_key_slot(unsigned virtual_key, intptr_t lparam);

// The record of a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP) from its parameters,
// with what the key types and whether Control was down as for describe_win32_key.
win32_key_record win32_key_record_of(unsigned message, uintptr_t wparam, intptr_t lparam, char32_t typed,
                                     bool control);

// What each key's last press was delivered as, while the key is down.
using win32_pressed_keys = std::array<std::optional<key_event>, win32_key_slots>;

// Delivers `records` in order. A repeat of a key that is down gives what the key's first press gave;
// any other press is named by its own message. A release gives what the key's press gave, so a key
// pressed as "A" is let go as "A" even when Shift went up first, and keypad 7 pressed as Home is let go
// as Home after Num Lock changed. Keys named key_kind::none are not delivered.
void win32_key_records_deliver(const std::vector<win32_key_record>& records, win32_pressed_keys& pressed,
                               key_event_handler handler);

} // namespace zantrel::platform
