// X key events to keys. Named keys (function, navigation, modifiers, Enter, Tab) are known by the keysym
// printed on them, so no modifier can turn them into something else (Shift+Tab stays Tab, Control+Alt+F1
// stays F1); keypad keys by what Num Lock and Shift make of them; every other key by the character it
// types. A run of events keeps each key's press name until its release.
#include "platform/x11/x11_key_translation.h"

#include <X11/keysym.h>

namespace zantrel::platform {

namespace {

key_event character(uint8_t byte, bool down) {
    return {down, key_kind::character, byte};
}

// A key that is the same whatever the modifiers; none when the keysym is not one of them.
key_kind named_key(unsigned long keysym) {
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return static_cast<key_kind>(static_cast<int>(key_kind::f1) + static_cast<int>(keysym - XK_F1));
    switch (keysym) {
    case XK_Home:
        return key_kind::home;
    case XK_Up:
        return key_kind::up;
    case XK_Prior:
        return key_kind::page_up;
    case XK_Left:
        return key_kind::left;
    case XK_Right:
        return key_kind::right;
    case XK_End:
        return key_kind::end;
    case XK_Down:
        return key_kind::down;
    case XK_Next:
        return key_kind::page_down;
    case XK_Insert:
        return key_kind::insert;
    case XK_Delete:
        return key_kind::del;
    case XK_Shift_L:
        return key_kind::left_shift;
    case XK_Shift_R:
        return key_kind::right_shift;
    case XK_Control_L:
        return key_kind::left_control;
    case XK_Control_R:
        return key_kind::right_control;
    case XK_Alt_L:
        return key_kind::left_alt;
    case XK_Alt_R:
        return key_kind::right_alt;
    default:
        return key_kind::none;
    }
}

// The control character of a named key that types one; -1 for any other keysym.
int control_character(unsigned long keysym) {
    switch (keysym) {
    case XK_BackSpace:
        return 8;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return 9;
    case XK_Return:
        return 13;
    case XK_Escape:
        return 27;
    default:
        return -1;
    }
}

// What a keypad key gives once Num Lock and Shift have chosen its level.
key_event keypad_key(unsigned long typed, bool down) {
    if (typed >= XK_KP_0 && typed <= XK_KP_9) return character(uint8_t('0' + (typed - XK_KP_0)), down);
    switch (typed) {
    case XK_KP_Home:
        return {down, key_kind::home};
    case XK_KP_Up:
        return {down, key_kind::up};
    case XK_KP_Prior:
        return {down, key_kind::page_up};
    case XK_KP_Left:
        return {down, key_kind::left};
    case XK_KP_Begin:
        return {down, key_kind::centre};
    case XK_KP_Right:
        return {down, key_kind::right};
    case XK_KP_End:
        return {down, key_kind::end};
    case XK_KP_Down:
        return {down, key_kind::down};
    case XK_KP_Next:
        return {down, key_kind::page_down};
    case XK_KP_Insert:
        return {down, key_kind::insert};
    case XK_KP_Delete:
        return {down, key_kind::del};
    case XK_KP_Decimal:
        return character('.', down);
    case XK_KP_Separator:
        return character(',', down);
    case XK_KP_Divide:
        return character('/', down);
    case XK_KP_Multiply:
        return character('*', down);
    case XK_KP_Subtract:
        return character('-', down);
    case XK_KP_Add:
        return character('+', down);
    case XK_KP_Equal:
        return character('=', down);
    case XK_KP_Enter:
        return character(13, down);
    case XK_KP_Space:
        return character(' ', down);
    case XK_KP_Tab:
        return character(9, down);
    default:
        return {down, key_kind::none};
    }
}

bool is_keypad(unsigned long keysym) {
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

} // namespace

key_event describe_x_key(unsigned long base_keysym, unsigned long typed_keysym, bool control, bool down) {
    if (base_keysym == XK_Pause || base_keysym == XK_Break)
        return {down, base_keysym == XK_Break || control ? key_kind::control_break : key_kind::pause};
    if (const key_kind named = named_key(base_keysym); named != key_kind::none) return {down, named};
    if (const int byte = control_character(base_keysym); byte >= 0) return character(uint8_t(byte), down);
    if (is_keypad(base_keysym)) return keypad_key(typed_keysym, down);
    // Latin-1 keysyms are their own character codes.
    if ((typed_keysym >= 0x20 && typed_keysym <= 0x7E) || (typed_keysym >= 0xA0 && typed_keysym <= 0xFF))
        return character(uint8_t(typed_keysym), down);
    if (const int byte = control_character(typed_keysym); byte >= 0) return character(uint8_t(byte), down);
    if (is_keypad(typed_keysym)) return keypad_key(typed_keysym, down);
    return {down, key_kind::none};
}

void x_key_records_deliver(const std::vector<x_key_record>& records, const x_key_record* following,
                           x_pressed_keys& pressed, x_key_describer describe, key_event_handler handler) {
    for (size_t i = 0; i < records.size(); ++i) {
        const x_key_record& event = records[i];
        std::optional<key_event>& press = pressed[event.keycode & 0xFF];
        if (event.press) {
            if (!press) press = describe(event);
            key_event down = *press;
            down.down = true;
            if (down.kind != key_kind::none) handler(down);
            continue;
        }
        const x_key_record* next = i + 1 < records.size() ? &records[i + 1] : following;
        if (next && next->press && next->keycode == event.keycode && next->time == event.time) continue;
        key_event up = press ? *press : describe(event);
        press.reset();
        up.down = false;
        if (up.kind != key_kind::none) handler(up);
    }
}

} // namespace zantrel::platform
