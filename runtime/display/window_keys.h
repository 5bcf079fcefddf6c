// The window library's keyboard callbacks: character keys and special keys, pressed and released,
// handed to the runtime's key handlers with the modifier state of the moment.
#pragma once

namespace zantrel {

// Character key pressed / released; x and y (the pointer position) are not used.
void key_callback_down(unsigned char key, int x, int y);
void key_callback_up(unsigned char key, int x, int y);
// Special key (function, navigation, modifier) pressed / released.
void special_callback_down(int key, int x, int y);
void special_callback_up(int key, int x, int y);

} // namespace zantrel
