// The window's keys: the window library's keyboard callbacks, and the key events read from the window
// system itself, which name keys whole where the callbacks lose part of them. Either way the key goes
// to the runtime's key handlers as a key code.
#pragma once
#include "platform/key_watch.h"

#include <cstdint>

namespace zantrel {

// Character key pressed / released; x and y (the pointer position) are not used.
void key_callback_down(unsigned char key, int x, int y);
void key_callback_up(unsigned char key, int x, int y);
// Special key (function, navigation, modifier) pressed / released.
void special_callback_down(int key, int x, int y);
void special_callback_up(int key, int x, int y);

// The runtime's key code for a key read from the window system; 0 for a key it has no use for.
int32_t watched_key_code(const platform::key_event& event);
// Hands the keys the window library has taken from its queue, in order, to the key handlers (window
// thread). Called before each key callback and by the window's service timer.
void deliver_waiting_keys();

} // namespace zantrel
