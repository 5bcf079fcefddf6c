// Tests of the web backend's key translation, which is free of the browser and so runs natively too: how
// a DOM key event's code and key name the key, and how a run of events keeps each key's press name.
#include "platform/web/web_key_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zantrel;
using platform::key_kind;

namespace {
// Table-driven checks of how browser key events become the runtime's key events. The first test
// passes single events to describe_dom_key, which is given no record of earlier keys. The second
// plays whole sequences through dom_key_deliver together with a dom_pressed_keys record, so that
// what a release reports can depend on its press. Each sequence starts with an empty record and
// must leave it empty.
struct dom_case {
    const char* code;
    const char* key;
    // In this table it decides the outcome only for the key named "Pause": without it the kind is
    // pause, with it control_break.
    bool control;
    key_kind kind;
    // Compared only for rows of kind character; the other rows hold 0 as filler. It is a single
    // Latin-1 byte, so the UTF-8 pair C3 A4 is expected as 0xE4.
    uint8_t character;
};
} // namespace

// Code and key name are varied separately to show which one decides. Code "F01" with key "F1" must
// give none, so function keys go by their code, while code "Numpad7" must give '7' or home
// depending on the key name.
TEST(web_keys, dom_key_events_name_the_key_as_the_other_backends_do) {
    const dom_case cases[] = {
        // Characters as typed, Control ignored (the browser gives Control+A as "a").
        {"KeyA", "a", false, key_kind::character, 'a'},
        {"KeyA", "A", false, key_kind::character, 'A'},
        {"KeyA", "a", true, key_kind::character, 'a'},
        {"Digit2", "2", true, key_kind::character, '2'},
        {"Digit2", "@", false, key_kind::character, '@'},
        {"Space", " ", false, key_kind::character, ' '},
        {"Quote", "\xC3\xA4", false, key_kind::character, 0xE4}, // a layout's Latin-1 letter
        {"KeyE", "\xE2\x82\xAC", false, key_kind::none, 0},      // beyond Latin-1: nothing to type
        {"Quote", "Dead", false, key_kind::none, 0},
        // Control characters of named keys, whatever the modifiers.
        {"Enter", "Enter", true, key_kind::character, 13},
        {"NumpadEnter", "Enter", false, key_kind::character, 13},
        {"Tab", "Tab", false, key_kind::character, 9},
        {"Backspace", "Backspace", false, key_kind::character, 8},
        {"Escape", "Escape", false, key_kind::character, 27},
        // Named keys by their code, so no modifier makes them something else.
        {"F1", "F1", false, key_kind::f1, 0},
        {"F10", "F10", true, key_kind::f10, 0},
        {"F12", "F12", false, key_kind::f12, 0},
        {"F13", "F13", false, key_kind::none, 0},
        {"F01", "F1", false, key_kind::none, 0},
        {"Home", "Home", false, key_kind::home, 0},
        {"ArrowUp", "ArrowUp", false, key_kind::up, 0},
        {"PageDown", "PageDown", false, key_kind::page_down, 0},
        {"Delete", "Delete", false, key_kind::del, 0},
        {"Insert", "Insert", false, key_kind::insert, 0},
        {"ShiftLeft", "Shift", false, key_kind::left_shift, 0},
        {"ShiftRight", "Shift", false, key_kind::right_shift, 0},
        {"ControlLeft", "Control", true, key_kind::left_control, 0},
        {"ControlRight", "Control", true, key_kind::right_control, 0},
        {"AltLeft", "Alt", false, key_kind::left_alt, 0},
        {"AltRight", "AltGraph", false, key_kind::right_alt, 0},
        {"CapsLock", "CapsLock", false, key_kind::none, 0},
        {"NumLock", "NumLock", false, key_kind::none, 0},
        // The keypad by what Num Lock and Shift made of it.
        {"Numpad7", "7", false, key_kind::character, '7'},
        {"Numpad7", "Home", false, key_kind::home, 0},
        {"Numpad5", "Clear", false, key_kind::centre, 0},
        {"Numpad5", "5", false, key_kind::character, '5'},
        {"Numpad0", "Insert", false, key_kind::insert, 0},
        {"NumpadDecimal", "Delete", false, key_kind::del, 0},
        {"NumpadDecimal", ".", false, key_kind::character, '.'},
        {"NumpadAdd", "+", false, key_kind::character, '+'},
        {"NumpadDivide", "/", false, key_kind::character, '/'},
        // Pause, and Break: Pause with Control, which browsers report as the key "Cancel".
        {"Pause", "Pause", false, key_kind::pause, 0},
        {"Pause", "Pause", true, key_kind::control_break, 0},
        {"Pause", "Cancel", true, key_kind::control_break, 0},
        {"ScrollLock", "Cancel", true, key_kind::control_break, 0},
    };
    for (const dom_case& c : cases) {
        // A release must be described exactly like a press, apart from its direction.
        for (const bool press : {true, false}) {
            const platform::key_event e = platform::describe_dom_key({press, c.code, c.key, c.control});
            // The direction is checked for rows of kind none too.
            EXPECT_EQ(e.down, press) << c.code << " " << c.key;
            EXPECT_EQ(e.kind, c.kind) << c.code << " " << c.key;
            if (c.kind == key_kind::character) {
                EXPECT_EQ(e.character, c.character) << c.code << " " << c.key;
            }
        }
    }
}

// What a key was called at its press has to win over what the browser calls it at release. In the
// Shift case KeyA goes down as "A" and comes up as "a", yet "up A" is expected; otherwise the
// runtime would see "A" held for ever and "a" released without a press.
TEST(web_keys, auto_repeat_becomes_further_presses_and_a_release_gives_what_its_press_gave) {
    struct event {
        bool press;
        const char* code;
        const char* key;
    };
    const struct {
        const char* name;
        std::vector<event> events;
        // Can be shorter than events, because events of kind none are not listed; the CapsLock
        // case expects nothing.
        std::vector<std::string> expected;
    } cases[] = {
        {"the browser's repeats", {{true, "KeyA", "a"}, {true, "KeyA", "a"}, {true, "KeyA", "a"}, {false, "KeyA", "a"}},
         {"down a", "down a", "down a", "up a"}},
        {"Shift let go before the key",
         {{true, "ShiftLeft", "Shift"}, {true, "KeyA", "A"}, {false, "ShiftLeft", "Shift"}, {false, "KeyA", "a"}},
         {"down shift", "down A", "up shift", "up A"}},
        {"Num Lock changed while a keypad key is held",
         {{true, "Numpad8", "8"}, {false, "Numpad8", "ArrowUp"}},
         {"down 8", "up 8"}},
        {"Control let go while Break is held",
         {{true, "ControlLeft", "Control"}, {true, "Pause", "Cancel"}, {false, "ControlLeft", "Control"},
          {false, "Pause", "Pause"}},
         {"down control", "down break", "up control", "up break"}},
        {"the key pressed again is named afresh",
         {{true, "KeyA", "a"}, {false, "KeyA", "a"}, {true, "KeyA", "A"}, {false, "KeyA", "A"}},
         {"down a", "up a", "down A", "up A"}},
        {"a release whose press came before the canvas had the keys", {{false, "KeyB", "B"}}, {"up B"}},
        {"keys the runtime has no use for", {{true, "CapsLock", "CapsLock"}, {false, "CapsLock", "CapsLock"}}, {}},
    };
    for (const auto& c : cases) {
        // One record for the whole sequence, and a new one for each case, so that no held key
        // carries over into the next.
        platform::dom_pressed_keys pressed;
        std::vector<std::string> delivered;
        for (const event& e : c.events) {
            // Control is passed as false throughout, so the break case rests on the key name
            // "Cancel" alone. Its release arrives as "Pause" without Control, which by itself
            // would be a plain pause; only the record can turn it into "up break".
            const platform::key_event k = platform::dom_key_deliver({e.press, e.code, e.key, false}, pressed);
            if (k.kind == key_kind::none) continue;
            std::string text = k.down ? "down " : "up ";
            // Only the kinds these sequences expect have a word; another kind becomes "?" and so
            // fails the comparison visibly.
            if (k.kind == key_kind::character) text += char(k.character);
            else if (k.kind == key_kind::left_shift) text += "shift";
            else if (k.kind == key_kind::left_control) text += "control";
            else if (k.kind == key_kind::control_break) text += "break";
            else text += "?";
            delivered.push_back(text);
        }
        // Comparing whole lists catches a missing, extra or misplaced event as well as a wrong
        // name.
        EXPECT_EQ(delivered, c.expected) << c.name;
        // Every sequence ends with its keys released, so an entry still here would be a key the
        // record believes is held. This covers the release without a press and the ignored key as
        // well.
        EXPECT_TRUE(pressed.empty()) << c.name;
    }
}
