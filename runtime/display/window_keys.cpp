// The freeglut keyboard and special-key callbacks: they read the modifier state, which the window library
// only reports inside a callback, and pass the key on to the keyboard input handlers.
#include "display/window_keys.h"

#include "display/window.h"
#include "input/key_events.h"

#include <GL/freeglut.h>

namespace zantrel {

namespace {

void character(unsigned char key, bool down) {
    deliver_waiting_break_keys();
    const int modifiers = glutGetModifiers();
    char_key_event(key, (modifiers & GLUT_ACTIVE_CTRL) != 0, (modifiers & GLUT_ACTIVE_SHIFT) != 0, down);
}

void special(int key, bool down) {
    deliver_waiting_break_keys();
    const int32_t code = special_key_code(key);
    if (code == 0) return;
    if (down)
        key_down(code);
    else
        key_up(code);
}

} // namespace

void key_callback_down(unsigned char key, int, int) {
    character(key, true);
}
void key_callback_up(unsigned char key, int, int) {
    character(key, false);
}
void special_callback_down(int key, int, int) {
    special(key, true);
}
void special_callback_up(int key, int, int) {
    special(key, false);
}

} // namespace zantrel
