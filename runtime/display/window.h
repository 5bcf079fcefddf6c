// The window layer: the one window with its OpenGL context on freeglut, GLEW, the callbacks, the title,
// and the close request and Pause/Break keys that freeglut does not deliver as callbacks.
#pragma once
#include <cstdint>

namespace zantrel {

struct rt_string;

// Opens the window and runs the event loop on the window thread; returns only if the loop ends.
void open_window(int argc, char** argv);
// Sets the window title (program thread); applied at creation or by the window thread soon after.
void set_window_title(const rt_string* title);
// The same from plain bytes; the title shown ends at a NUL byte.
void set_window_title_bytes(const void* bytes, int32_t length);

// The window thread's chores between events: applies a title the program thread stored, and hands on
// the keys that reach no key callback (Pause, Shift+Tab, keypad 5). Run with every refresh tick, and at
// once after the events that noted such a key.
void window_service();
// Tells the window layer that the first frame is on the screen (window thread, once).
void window_first_frame_shown();

// The Pause and Break keys (key_code::pause, key_code::break_key) as the window sees them; direction 1
// down, -1 up.
void deliver_break_key(int32_t code, int32_t direction);

} // namespace zantrel
