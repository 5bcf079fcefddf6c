// DOM key events to keys. The event's `code` names the physical key whatever the layout, so the keys the
// runtime knows by name are looked up by it; characters come from `key`, which the browser has already
// given Shift, Caps Lock, Num Lock and the layout.
#include "platform/web/web_key_translation.h"

#include <cstdint>

namespace zantrel::platform {

namespace {

key_event character(uint8_t byte, bool down) {
    return {down, key_kind::character, byte};
}

struct named_code {
    std::string_view code;
    key_kind kind;
};
constexpr named_code named_codes[] = {
    {"Home", key_kind::home},
    {"ArrowUp", key_kind::up},
    {"PageUp", key_kind::page_up},
    {"ArrowLeft", key_kind::left},
    {"ArrowRight", key_kind::right},
    {"End", key_kind::end},
    {"ArrowDown", key_kind::down},
    {"PageDown", key_kind::page_down},
    {"Insert", key_kind::insert},
    {"Delete", key_kind::del},
    {"ShiftLeft", key_kind::left_shift},
    {"ShiftRight", key_kind::right_shift},
    {"ControlLeft", key_kind::left_control},
    {"ControlRight", key_kind::right_control},
    {"AltLeft", key_kind::left_alt},
    {"AltRight", key_kind::right_alt},
};

struct control_code {
    std::string_view code;
    uint8_t byte;
};
constexpr control_code control_codes[] = {
    {"Backspace", 8}, {"Tab", 9}, {"Enter", 13}, {"NumpadEnter", 13}, {"Escape", 27},
};

// F1 to F12 by their code; none for any other code.
key_kind function_key(std::string_view code) {
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return key_kind::none;
    int n = 0;
    for (const char c : code.substr(1)) {
        if (c < '0' || c > '9') return key_kind::none;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 12 || (code.size() == 3 && code[1] == '0')) return key_kind::none;
    return static_cast<key_kind>(static_cast<int>(key_kind::f1) + n - 1);
}

// A keypad key by what Num Lock and Shift made of it: a digit or the decimal sign with Num Lock on, the
// navigation key printed on it with it off (the 5 is "Clear").
key_event keypad_key(std::string_view key, bool down) {
    if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x20 && static_cast<unsigned char>(key[0]) < 0x7F)
        return character(uint8_t(key[0]), down);
    struct typed {
        std::string_view key;
        key_kind kind;
    };
    static constexpr typed navigation[] = {
        {"Home", key_kind::home},       {"ArrowUp", key_kind::up},     {"PageUp", key_kind::page_up},
        {"ArrowLeft", key_kind::left},  {"Clear", key_kind::centre},   {"ArrowRight", key_kind::right},
        {"End", key_kind::end},         {"ArrowDown", key_kind::down}, {"PageDown", key_kind::page_down},
        {"Insert", key_kind::insert},   {"Delete", key_kind::del},
    };
    for (const typed& t : navigation)
        if (t.key == key) return {down, t.kind};
    return {down, key_kind::none};
}

// The one character a `key` value types, as a byte: printable ASCII and Latin-1 (as the other backends
// give them); -1 for a name ("Dead", "Unidentified") or a character beyond Latin-1.
int typed_byte(std::string_view key) {
    if (key.size() == 1) {
        const auto c = static_cast<unsigned char>(key[0]);
        return c >= 0x20 && c <= 0x7E ? c : -1;
    }
    // Two bytes of UTF-8 for U+00A0 to U+00FF.
    if (key.size() == 2) {
        const auto lead = static_cast<unsigned char>(key[0]);
        const auto tail = static_cast<unsigned char>(key[1]);
        if ((lead == 0xC2 || lead == 0xC3) && (tail & 0xC0) == 0x80) {
            const int value = ((lead & 0x1F) << 6) | (tail & 0x3F);
            return value >= 0xA0 ? value : -1;
        }
    }
    return -1;
}

} // namespace

key_event describe_dom_key(const dom_key_record& record) {
    const bool down = record.press;
    const std::string_view code = record.code;
    if (code == "Pause" || record.key == "Cancel")
        return {down, record.control || record.key == "Cancel" ? key_kind::control_break : key_kind::pause};
    if (const key_kind f = function_key(code); f != key_kind::none) return {down, f};
    for (const named_code& n : named_codes)
        if (n.code == code) return {down, n.kind};
    for (const control_code& c : control_codes)
        if (c.code == code) return character(c.byte, down);
    if (code.substr(0, 6) == "Numpad") return keypad_key(record.key, down);
    if (const int byte = typed_byte(record.key); byte >= 0) return character(uint8_t(byte), down);
    return {down, key_kind::none};
}

key_event dom_key_deliver(const dom_key_record& record, dom_pressed_keys& pressed) {
    auto held = pressed.find(record.code);
    if (record.press) {
        if (held == pressed.end()) held = pressed.emplace(std::string(record.code), describe_dom_key(record)).first;
        key_event down = held->second;
        down.down = true;
        return down;
    }
    key_event up = held != pressed.end() ? held->second : describe_dom_key(record);
    if (held != pressed.end()) pressed.erase(held);
    up.down = false;
    return up;
}

} // namespace zantrel::platform
