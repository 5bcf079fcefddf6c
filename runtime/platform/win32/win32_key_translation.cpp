// Win32 key messages to keys. Named keys (function, navigation, modifiers, Enter, Tab, the keypad) are
// known by their virtual key, so no modifier can turn them into something else (Shift+Tab stays Tab,
// Control+Alt+F1 stays F1); the system has already applied Num Lock to the keypad's virtual keys. Every
// other key is known by the character it types. A run of messages keeps each key's press name until its
// release.
#include "platform/win32/win32_key_translation.h"

#include "platform/win32/win32_window.h"

namespace zantrel::platform {

namespace {

key_event character(uint8_t byte, bool down) {
    return {down, key_kind::character, byte};
}

// The scan code of the right Shift key (the left one's is 0x2A).
constexpr unsigned right_shift_scan = 0x36;

// A key named by its virtual key alone; none when the virtual key is not one of them.
key_kind named_key(unsigned virtual_key, unsigned scan, bool extended) {
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
        return static_cast<key_kind>(static_cast<int>(key_kind::f1) + static_cast<int>(virtual_key - VK_F1));
    // The navigation block and the keypad's keys with Num Lock off share virtual keys (the keypad's
    // without the extended bit) and are the same keys to the runtime.
    switch (virtual_key) {
    case VK_HOME:
        return key_kind::home;
    case VK_UP:
        return key_kind::up;
    case VK_PRIOR:
        return key_kind::page_up;
    case VK_LEFT:
        return key_kind::left;
    case VK_CLEAR:
        return key_kind::centre;
    case VK_RIGHT:
        return key_kind::right;
    case VK_END:
        return key_kind::end;
    case VK_DOWN:
        return key_kind::down;
    case VK_NEXT:
        return key_kind::page_down;
    case VK_INSERT:
        return key_kind::insert;
    case VK_DELETE:
        return key_kind::del;
    // Messages carry the sideless modifier keys; the scan code or the extended bit tells the side.
    case VK_SHIFT:
        return scan == right_shift_scan ? key_kind::right_shift : key_kind::left_shift;
    case VK_LSHIFT:
        return key_kind::left_shift;
    case VK_RSHIFT:
        return key_kind::right_shift;
    case VK_CONTROL:
        return extended ? key_kind::right_control : key_kind::left_control;
    case VK_LCONTROL:
        return key_kind::left_control;
    case VK_RCONTROL:
        return key_kind::right_control;
    case VK_MENU:
        return extended ? key_kind::right_alt : key_kind::left_alt;
    case VK_LMENU:
        return key_kind::left_alt;
    case VK_RMENU:
        return key_kind::right_alt;
    default:
        return key_kind::none;
    }
}

// The character of a key that types the same byte whatever the modifiers; -1 for any other virtual key.
int fixed_character(unsigned virtual_key, char32_t typed) {
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) return '0' + int(virtual_key - VK_NUMPAD0);
    switch (virtual_key) {
    case VK_BACK:
        return 8;
    case VK_TAB:
        return 9;
    case VK_RETURN: // the keypad's Enter too, told apart only by the extended bit
        return 13;
    case VK_ESCAPE:
        return 27;
    // Layouts whose decimal sign is a comma type one on the keypad's point key.
    case VK_DECIMAL:
        return typed == U',' ? ',' : '.';
    case VK_SEPARATOR:
        return ',';
    case VK_DIVIDE:
        return '/';
    case VK_MULTIPLY:
        return '*';
    case VK_SUBTRACT:
        return '-';
    case VK_ADD:
        return '+';
    default:
        return -1;
    }
}

} // namespace

key_event describe_win32_key(unsigned virtual_key, unsigned scan, bool extended, char32_t typed, bool control,
                             bool down) {
    // The system reports Pause with Control as a key of its own; Pause read with Control down is Break too.
    if (virtual_key == VK_CANCEL) return {down, key_kind::control_break};
    if (virtual_key == VK_PAUSE) return {down, control ? key_kind::control_break : key_kind::pause};
    // The lock keys are followed through their toggle states, not their key events.
    if (virtual_key == VK_CAPITAL || virtual_key == VK_NUMLOCK || virtual_key == VK_SCROLL)
        return {down, key_kind::none};
    if (const key_kind named = named_key(virtual_key, scan, extended); named != key_kind::none)
        return {down, named};
    if (const int byte = fixed_character(virtual_key, typed); byte >= 0)
        return character(uint8_t(byte), down);
    // Latin-1 code points are the runtime's character bytes.
    if ((typed >= 0x20 && typed <= 0x7E) || (typed >= 0xA0 && typed <= 0xFF))
        return character(uint8_t(typed), down);
    if (typed == 8 || typed == 9 || typed == 13 || typed == 27) return character(uint8_t(typed), down);
    return {down, key_kind::none};
}

unsigned win32_key_slot(unsigned virtual_key, intptr_t lparam) {
    const unsigned scan = unsigned(lparam >> 16) & 0xFF;
    const unsigned extended = unsigned(lparam >> 24) & 1;
    return scan != 0 ? scan | extended << 8 : 512 + (virtual_key & 0xFF);
}

win32_key_record win32_key_record_of(unsigned message, uintptr_t wparam, intptr_t lparam, char32_t typed,
                                     bool control) {
    const unsigned virtual_key = unsigned(wparam & 0xFF);
    const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Bit 30 is the key's state before the message: a press of a key already down is a repeat.
    const bool repeat = press && (lparam & (intptr_t(1) << 30)) != 0;
    const unsigned scan = unsigned(lparam >> 16) & 0xFF;
    const bool extended = (lparam & (intptr_t(1) << 24)) != 0;
    return {press, repeat, win32_key_slot(virtual_key, lparam),
            describe_win32_key(virtual_key, scan, extended, typed, control, press)};
}

void win32_key_records_deliver(const std::vector<win32_key_record>& records, win32_pressed_keys& pressed,
                               key_event_handler handler) {
    for (const win32_key_record& record : records) {
        std::optional<key_event>& press = pressed[record.slot % win32_key_slots];
        key_event event = record.named;
        if (record.press) {
            // A press that is not a repeat is a new press even when the key's release never came (it went
            // to another window): named afresh.
            if (record.repeat && press)
                event = *press;
            else
                press = record.named;
        } else {
            if (press) event = *press;
            press.reset();
        }
        event.down = record.press;
        if (event.kind != key_kind::none) handler(event);
    }
}

} // namespace zantrel::platform
