// What the window layer needs from X beyond freeglut: the native window behind the current GL
// context, whether a display can be reached, and the Pause and Break keys, which freeglut drops.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// True when the X display named by the environment can be opened. The test connection stays open
// until display_check_done: an X server that loses its last client resets itself, and a connection
// made during the reset fails.
bool display_available();
void display_check_done();
// The native window of the current GL context (0 when there is none).
uintptr_t current_gl_window();

// The Pause and Break keys as they reach the window.
enum class break_key { pause, control_break };
using break_key_handler = void (*)(break_key key, bool down);

// Starts noting the key events of window that the current GL context's connection (the window
// library's) reads; false on failure. Call on the window thread right after the window is made.
bool break_keys_watch(uintptr_t window);
// Delivers, in order, the Pause and Break events among the key events the window library has already
// taken from its queue; never blocks. Called before each key the window library delivers, so a Pause
// typed just before a key is seen before that key.
void break_keys_poll(break_key_handler handler);

} // namespace zantrel::platform
