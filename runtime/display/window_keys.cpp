// The window's keys. While the window system's own key events can be read, they alone name the keys
// (the callbacks only tell that keys have arrived); otherwise the freeglut callbacks do, with the
// modifier state that the window library only reports inside a callback.
#include "display/window_keys.h"

#include "display/window.h"
#include "input/key_codes.h"
#include "input/key_events.h"

#include <GL/freeglut.h>

namespace zantrel {

namespace {

namespace kc = key_code;

// Each of the four callbacks first drains the platform's waiting key events, then handles its own
// argument only if the key watch is not running, so one press is not reported by both routes.
// Drained events pass through deliver_key_event, which gets a code from watched_key_code and calls
// key_down, key_up or, for Pause and Break, deliver_break_key. The fallback route ends in
// char_key_event for characters, and in key_down or key_up for special keys.
void character(unsigned char key, bool down) {
    deliver_waiting_keys();
    if (platform::key_watch_running()) return;
    const int modifiers = glutGetModifiers();
    char_key_event(key, (modifiers & GLUT_ACTIVE_CTRL) != 0, (modifiers & GLUT_ACTIVE_SHIFT) != 0, down);
}

// A key that special_key_code maps to 0 is dropped on press and release alike, so the handlers get
// neither half of it.
void special(int key, bool down) {
    deliver_waiting_keys();
    if (platform::key_watch_running()) return;
    const int32_t code = special_key_code(key);
    if (code == 0) return;
    if (down)
        key_down(code);
    else
        key_up(code);
}

void deliver_key_event(const platform::key_event& event) {
    const int32_t code = watched_key_code(event);
    if (code == kc::pause || code == kc::break_key) {
        deliver_break_key(code, event.down ? 1 : -1);
        return;
    }
    // Zero has two meanings here: for a character event it is character 0 itself and is passed on,
    // for other kinds it means the key has no code and is dropped.
    if (code == 0 && event.kind != platform::key_kind::character) return;
    if (event.down)
        key_down(code);
    else
        key_up(code);
}

} // namespace

int32_t watched_key_code(const platform::key_event& event) {
    using platform::key_kind;
    const auto kind = event.kind;
    // 127 is the Delete key, as the character callbacks report it.
    if (kind == key_kind::character) return event.character == 127 ? kc::del : event.character;
    // This arithmetic needs f1 to f10 to stay consecutive in key_kind, with codes 256 apart: f3 is
    // two past f1 and gives kc::f1 + 512. F11 and F12 are outside the range and are named one by
    // one below.
    if (kind >= key_kind::f1 && kind <= key_kind::f10)
        return kc::f1 + 256 * (static_cast<int32_t>(kind) - static_cast<int32_t>(key_kind::f1));
    switch (kind) {
    case key_kind::f11:
        return kc::f11;
    case key_kind::f12:
        return kc::f12;
    case key_kind::home:
        return kc::home;
    case key_kind::up:
        return kc::up;
    case key_kind::page_up:
        return kc::page_up;
    case key_kind::left:
        return kc::left;
    case key_kind::centre:
        return kc::centre;
    case key_kind::right:
        return kc::right;
    case key_kind::end:
        return kc::end;
    case key_kind::down:
        return kc::down;
    case key_kind::page_down:
        return kc::page_down;
    case key_kind::insert:
        return kc::insert;
    case key_kind::del:
        return kc::del;
    case key_kind::left_shift:
        return kc::left_shift;
    case key_kind::right_shift:
        return kc::right_shift;
    case key_kind::left_control:
        return kc::left_control;
    case key_kind::right_control:
        return kc::right_control;
    case key_kind::left_alt:
        return kc::left_alt;
    case key_kind::right_alt:
        return kc::right_alt;
    case key_kind::pause:
        return kc::pause;
    case key_kind::control_break:
        return kc::break_key;
    default:
        return 0;
    }
}

void deliver_waiting_keys() {
    platform::key_watch_poll(deliver_key_event);
}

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
