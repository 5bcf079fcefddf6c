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

// Opens a second connection that listens for key presses and releases on window; false on failure.
bool break_keys_watch(uintptr_t window);
// Delivers the Pause and Break events that have arrived since the last call; never blocks.
void break_keys_poll(break_key_handler handler);

} // namespace zantrel::platform
