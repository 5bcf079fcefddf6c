// Lock states and held modifiers from the system's key state (GetKeyState): bit 0 is a lock key's toggle,
// the high bit a key held down. The left and right modifiers have keys of their own.
#include "platform/keyboard_state.h"

#include "platform/win32/win32_window.h"

namespace zantrel::platform {

namespace {
bool toggled(int key) {
    return (GetKeyState(key) & 1) != 0;
}
bool held(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}
} // namespace

lock_states read_lock_states() {
    return {toggled(VK_SCROLL), toggled(VK_CAPITAL), toggled(VK_NUMLOCK)};
}

held_modifiers read_held_modifiers() {
    held_modifiers modifiers;
    modifiers.scroll_lock = held(VK_SCROLL);
    modifiers.left_shift = held(VK_LSHIFT);
    modifiers.right_shift = held(VK_RSHIFT);
    modifiers.left_control = held(VK_LCONTROL);
    modifiers.right_control = held(VK_RCONTROL);
    modifiers.left_alt = held(VK_LMENU);
    modifiers.right_alt = held(VK_RMENU);
    return modifiers;
}

} // namespace zantrel::platform
