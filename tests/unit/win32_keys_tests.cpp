// Tests of the Win32 key watch: how a key message names its key, how a run of messages becomes presses
// and releases, and which messages the program's window procedure keeps from the window library.
#ifdef _WIN32

#include "platform/key_watch.h"
#include "platform/win32/win32_key_translation.h"
#include "platform/win32/win32_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantrel {
namespace {

using platform::key_event;
using platform::key_kind;

// The table goes straight to describe_win32_key, with no memory of held keys, so each row must be
// named from its own five inputs alone. Several rows differ in a single input, which shows what
// that input decides: VK_PAUSE with scan 0x45 is pause, and the same key with control true is
// control_break. Shift+Tab has typed 0 and still expects character 9, so Tab has to be named by
// its virtual key and not by what it types.
TEST(win32_keys, a_key_message_names_its_key_whatever_the_modifiers_make_of_it) {
    const struct {
        const char* name;
        // The scan code tells the two Shift keys apart when both come as VK_SHIFT: 0x2A is the
        // left one and 0x36 the right one.
        unsigned virtual_key, scan;
        // This tells right Control and right Alt from the left ones, which share their virtual key
        // and scan code. The navigation keys expect the same kind with either value: VK_HOME with
        // scan 0x47 is home from the keypad and from the separate key.
        bool extended;
        // The character as typed without Control's effect: the Control+a row passes U'a', not
        // character 1. It is 0 where the key types nothing, as for a dead key or F1.
        char32_t typed;
        bool control;
        key_kind kind;
        // Compared only in rows whose kind is character; the 0 in the other rows is not checked.
        int character;
    } cases[] = {
        {"a letter", 'A', 0x1E, false, U'a', false, key_kind::character, 'a'},
        {"Shift+a letter", 'A', 0x1E, false, U'A', false, key_kind::character, 'A'},
        {"Control+a letter is the letter", 'A', 0x1E, false, U'a', true, key_kind::character, 'a'},
        {"Control+2 is the 2 key", '2', 0x03, false, U'2', true, key_kind::character, '2'},
        {"Control+@ is @", '2', 0x03, false, U'@', true, key_kind::character, '@'},
        {"Control+space", VK_SPACE, 0x39, false, U' ', true, key_kind::character, ' '},
        {"a Latin-1 letter", VK_OEM_2, 0x35, false, U'\u00E9', false, key_kind::character, 0xE9},
        {"a letter beyond Latin-1", 'F', 0x21, false, U'\u0430', false, key_kind::none, 0},
        {"a dead key", VK_OEM_6, 0x1B, false, 0, false, key_kind::none, 0},
        {"Enter", VK_RETURN, 0x1C, false, U'\r', false, key_kind::character, 13},
        {"Control+Enter is Enter", VK_RETURN, 0x1C, false, U'\r', true, key_kind::character, 13},
        {"keypad Enter", VK_RETURN, 0x1C, true, U'\r', false, key_kind::character, 13},
        {"Tab", VK_TAB, 0x0F, false, U'\t', false, key_kind::character, 9},
        {"Shift+Tab is Tab", VK_TAB, 0x0F, false, 0, false, key_kind::character, 9},
        {"Backspace", VK_BACK, 0x0E, false, U'\b', true, key_kind::character, 8},
        {"Escape", VK_ESCAPE, 0x01, false, U'\x1B', false, key_kind::character, 27},
        {"F1", VK_F1, 0x3B, false, 0, false, key_kind::f1, 0},
        {"Control+Alt+F1 stays F1", VK_F1, 0x3B, false, 0, true, key_kind::f1, 0},
        {"F4", VK_F4, 0x3E, false, 0, false, key_kind::f4, 0},
        {"F10", VK_F10, 0x44, false, 0, false, key_kind::f10, 0},
        {"F11", VK_F11, 0x57, false, 0, false, key_kind::f11, 0},
        {"F12", VK_F12, 0x58, false, 0, false, key_kind::f12, 0},
        {"F13 has no use", VK_F13, 0x64, false, 0, false, key_kind::none, 0},
        {"Home", VK_HOME, 0x47, true, 0, false, key_kind::home, 0},
        {"Up", VK_UP, 0x48, true, 0, false, key_kind::up, 0},
        {"Page Up", VK_PRIOR, 0x49, true, 0, false, key_kind::page_up, 0},
        {"Left", VK_LEFT, 0x4B, true, 0, false, key_kind::left, 0},
        {"Right", VK_RIGHT, 0x4D, true, 0, false, key_kind::right, 0},
        {"End", VK_END, 0x4F, true, 0, false, key_kind::end, 0},
        {"Down", VK_DOWN, 0x50, true, 0, false, key_kind::down, 0},
        {"Page Down", VK_NEXT, 0x51, true, 0, false, key_kind::page_down, 0},
        {"Insert", VK_INSERT, 0x52, true, 0, false, key_kind::insert, 0},
        {"Delete", VK_DELETE, 0x53, true, 0, false, key_kind::del, 0},
        {"keypad 7, Num Lock off", VK_HOME, 0x47, false, 0, false, key_kind::home, 0},
        {"keypad 8, Num Lock off", VK_UP, 0x48, false, 0, false, key_kind::up, 0},
        {"keypad 9, Num Lock off", VK_PRIOR, 0x49, false, 0, false, key_kind::page_up, 0},
        {"keypad 4, Num Lock off", VK_LEFT, 0x4B, false, 0, false, key_kind::left, 0},
        {"keypad 5, Num Lock off", VK_CLEAR, 0x4C, false, 0, false, key_kind::centre, 0},
        {"keypad 6, Num Lock off", VK_RIGHT, 0x4D, false, 0, false, key_kind::right, 0},
        {"keypad 1, Num Lock off", VK_END, 0x4F, false, 0, false, key_kind::end, 0},
        {"keypad 2, Num Lock off", VK_DOWN, 0x50, false, 0, false, key_kind::down, 0},
        {"keypad 3, Num Lock off", VK_NEXT, 0x51, false, 0, false, key_kind::page_down, 0},
        {"keypad 0, Num Lock off", VK_INSERT, 0x52, false, 0, false, key_kind::insert, 0},
        {"keypad point, Num Lock off", VK_DELETE, 0x53, false, 0, false, key_kind::del, 0},
        {"keypad 0, Num Lock on", VK_NUMPAD0, 0x52, false, U'0', false, key_kind::character, '0'},
        {"keypad 5, Num Lock on", VK_NUMPAD5, 0x4C, false, U'5', false, key_kind::character, '5'},
        {"Control+keypad 7, Num Lock on", VK_NUMPAD7, 0x47, false, U'7', true, key_kind::character, '7'},
        {"keypad 9, Num Lock on", VK_NUMPAD9, 0x49, false, U'9', false, key_kind::character, '9'},
        {"keypad point, Num Lock on", VK_DECIMAL, 0x53, false, U'.', false, key_kind::character, '.'},
        {"keypad point typing a comma", VK_DECIMAL, 0x53, false, U',', false, key_kind::character, ','},
        {"keypad divide", VK_DIVIDE, 0x35, true, U'/', false, key_kind::character, '/'},
        {"keypad multiply", VK_MULTIPLY, 0x37, false, U'*', false, key_kind::character, '*'},
        {"keypad minus", VK_SUBTRACT, 0x4A, false, U'-', true, key_kind::character, '-'},
        {"keypad plus", VK_ADD, 0x4E, false, U'+', false, key_kind::character, '+'},
        {"left Shift", VK_SHIFT, 0x2A, false, 0, false, key_kind::left_shift, 0},
        {"right Shift", VK_SHIFT, 0x36, false, 0, false, key_kind::right_shift, 0},
        {"left Shift by its own virtual key", VK_LSHIFT, 0x2A, false, 0, false, key_kind::left_shift, 0},
        {"right Shift by its own virtual key", VK_RSHIFT, 0x36, false, 0, false, key_kind::right_shift, 0},
        {"left Control", VK_CONTROL, 0x1D, false, 0, true, key_kind::left_control, 0},
        {"right Control", VK_CONTROL, 0x1D, true, 0, true, key_kind::right_control, 0},
        {"left Control by its own virtual key", VK_LCONTROL, 0x1D, false, 0, true, key_kind::left_control, 0},
        {"right Control by its own virtual key", VK_RCONTROL, 0x1D, true, 0, true, key_kind::right_control,
         0},
        {"left Alt", VK_MENU, 0x38, false, 0, false, key_kind::left_alt, 0},
        {"right Alt (AltGr's second message)", VK_MENU, 0x38, true, 0, true, key_kind::right_alt, 0},
        {"left Alt by its own virtual key", VK_LMENU, 0x38, false, 0, false, key_kind::left_alt, 0},
        {"right Alt by its own virtual key", VK_RMENU, 0x38, true, 0, false, key_kind::right_alt, 0},
        {"Pause", VK_PAUSE, 0x45, false, 0, false, key_kind::pause, 0},
        {"Pause read with Control down is Break", VK_PAUSE, 0x45, false, 0, true, key_kind::control_break, 0},
        {"Control+Pause as the system reports it", VK_CANCEL, 0x46, true, 0, true, key_kind::control_break,
         0},
        {"Caps Lock is left to the lock sync", VK_CAPITAL, 0x3A, false, 0, false, key_kind::none, 0},
        {"Num Lock is left to the lock sync", VK_NUMLOCK, 0x45, true, 0, false, key_kind::none, 0},
        {"Scroll Lock is left to the lock sync", VK_SCROLL, 0x46, false, 0, false, key_kind::none, 0},
        {"the Windows key has no use", VK_LWIN, 0x5B, true, 0, false, key_kind::none, 0},
    };
    for (const auto& c : cases) {
        // A release must be named like its press when the inputs are the same, so each row runs in
        // both directions.
        for (const bool down : {true, false}) {
            const key_event e =
                platform::describe_win32_key(c.virtual_key, c.scan, c.extended, c.typed, c.control, down);
            // The kinds are compared as integers so that a failure prints two readable numbers.
            EXPECT_EQ(int(e.kind), int(c.kind)) << c.name;
            if (c.kind == key_kind::character) {
                EXPECT_EQ(int(e.character), c.character) << c.name;
            }
            EXPECT_EQ(e.down, down) << c.name;
        }
    }
}

// One key message as a test writes it.
struct message_step {
    UINT message;
    unsigned virtual_key;
    LPARAM lparam;
    // The character handed to win32_key_record_of along with the message, since wParam and lParam
    // of a key press do not carry it; 0 means none.
    char32_t typed;
    bool control;
};

// The lParam of a key message: repeat count 1, the scan code, the extended bit, Alt (the context code),
// the key's state before the message and the transition bit.
LPARAM key_lparam(unsigned scan, bool extended, bool alt, bool was_down, bool up) {
    // Built in unsigned arithmetic so that the shift into bit 31 is well defined. Letting go of
    // the A key (scan 0x1E) without Alt gives 1 + 0x001E0000 + 0x40000000 + 0x80000000 =
    // 0xC01E0001.
    return LPARAM(1u | scan << 16 | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) |
                  (was_down ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u));
}

// Both state bits are clear, which marks a first press: the A key gives 0x001E0001. The extended
// bit is clear too, so keys that need it cannot be written with these helpers.
message_step press(unsigned virtual_key, unsigned scan, char32_t typed = 0, bool control = false) {
    return {WM_KEYDOWN, virtual_key, key_lparam(scan, false, false, false, false), typed, control};
}
// Differs from press only in the message's bit 30, "was down before": the A key gives 0x401E0001.
// Windows sends auto-repeat as further WM_KEYDOWN messages, so that bit is the sign of a repeat.
message_step repeat(unsigned virtual_key, unsigned scan, char32_t typed = 0) {
    return {WM_KEYDOWN, virtual_key, key_lparam(scan, false, false, true, false), typed, false};
}
// A key being let go was down before, so bits 30 and 31 are both set. typed may be left at 0, as
// in the case of two keys held together, where the release still has to come out as "up a".
message_step release(unsigned virtual_key, unsigned scan, char32_t typed = 0, bool control = false) {
    return {WM_KEYUP, virtual_key, key_lparam(scan, false, false, true, true), typed, control};
}
// With Alt held, Windows sends the WM_SYS messages and sets the context bit 29: Enter gives
// 0x201C0001. typed is 0 here, so the "down #13" expected for Alt+Enter must come from the virtual
// key.
message_step alt_press(unsigned virtual_key, unsigned scan) {
    return {WM_SYSKEYDOWN, virtual_key, key_lparam(scan, false, true, false, false), 0, false};
}
message_step alt_release(unsigned virtual_key, unsigned scan) {
    return {WM_SYSKEYUP, virtual_key, key_lparam(scan, false, true, true, true), 0, false};
}

// Shared by the two tests that deliver keys, because note_delivered receives nothing but the
// event. Each delivery has to be preceded by a clear, or the entries of the one before would be
// compared as well.
std::vector<std::string> delivered;

// A delivered key as the expectations write it: "down a", "up shift", "down #13".
void note_delivered(const key_event& e) {
    std::string text = e.down ? "down " : "up ";
    switch (e.kind) {
    case key_kind::character:
        // Characters from '!' to '~' are written as themselves and the rest as a number, so Enter
        // reads "#13" and a space would read "#32" instead of vanishing in a failure message.
        text += e.character > ' ' && e.character < 127 ? std::string(1, char(e.character))
                                                       : "#" + std::to_string(e.character);
        break;
    case key_kind::left_shift:
        text += "shift";
        break;
    case key_kind::left_control:
        text += "control";
        break;
    case key_kind::left_alt:
        text += "alt";
        break;
    case key_kind::f4:
        text += "F4";
        break;
    case key_kind::home:
        text += "home";
        break;
    case key_kind::control_break:
        text += "break";
        break;
    // Kinds without a name above still leave an entry with their number, so a key that was wrongly
    // delivered or wrongly named shows up in the comparison instead of being lost.
    default:
        text += "kind " + std::to_string(int(e.kind));
    }
    delivered.push_back(text);
}

// Here the memory of held keys is under test, which the table of single messages leaves out. Take
// A pressed as 'a', then Shift, then a repeat and a release that both type 'A': the expected run
// is "down a", "down shift", "down a", "up a". The name is fixed by the first press, so whoever
// tracks held keys by name sees the same key go down and come up.
TEST(win32_keys, auto_repeat_comes_as_further_presses_and_a_release_gives_what_its_press_gave) {
    // The scan code is what stays the same while a key is held. Keypad 7 is pressed as VK_HOME and
    // let go as VK_NUMPAD7, both with scan 0x47, and must still give "up home". In the case where
    // the scan codes are 0, the virtual keys have to keep A and B apart.
    constexpr unsigned a = 0x1E, b = 0x30, shift = 0x2A, control = 0x1D, numpad_7 = 0x47, pause = 0x45;
    const struct {
        const char* name;
        std::vector<message_step> messages;
        // The order counts as well as the names, and an empty list means that nothing may be
        // delivered.
        std::vector<std::string> expected;
    } cases[] = {
        {"a held key repeats as presses alone",
         {press('A', a, U'a'), repeat('A', a, U'a'), repeat('A', a, U'a'), release('A', a, U'a')},
         {"down a", "down a", "down a", "up a"}},
        {"a repeat keeps the first press's name when Shift comes in while the key is held",
         {press('A', a, U'a'), press(VK_SHIFT, shift), repeat('A', a, U'A'), release('A', a, U'A'),
          release(VK_SHIFT, shift)},
         {"down a", "down shift", "down a", "up a", "up shift"}},
        {"Shift let go before the key",
         {press(VK_SHIFT, shift), press('A', a, U'A'), release(VK_SHIFT, shift), release('A', a, U'a')},
         {"down shift", "down A", "up shift", "up A"}},
        {"a keypad key let go after Num Lock changed its virtual key",
         {press(VK_HOME, numpad_7), release(VK_NUMPAD7, numpad_7, U'7')},
         {"down home", "up home"}},
        {"Pause pressed with Control is let go as Break after Control",
         {press(VK_CONTROL, control, 0, true), press(VK_PAUSE, pause, 0, true), release(VK_CONTROL, control),
          release(VK_PAUSE, pause)},
         {"down control", "down break", "up control", "up break"}},
        {"a new press after a release that went elsewhere is named afresh",
         {press('A', a, U'a'), press('A', a, U'A'), release('A', a, U'A')},
         {"down a", "down A", "up A"}},
        {"a repeat of a key pressed before the window had the keys",
         {repeat('A', a, U'A'), release('A', a, U'a')},
         {"down A", "up A"}},
        {"a release whose press came before the window had the keys", {release('A', a, U'A')}, {"up A"}},
        {"Alt+F4 comes as Alt then F4",
         {alt_press(VK_MENU, 0x38), alt_press(VK_F4, 0x3E), alt_release(VK_F4, 0x3E),
          alt_release(VK_MENU, 0x38)},
         {"down alt", "down F4", "up F4", "up alt"}},
        {"Alt+Enter comes as Alt then Enter",
         {alt_press(VK_MENU, 0x38), alt_press(VK_RETURN, 0x1C), alt_release(VK_RETURN, 0x1C),
          alt_release(VK_MENU, 0x38)},
         {"down alt", "down #13", "up #13", "up alt"}},
        {"keys typed by software without scan codes are kept apart by their virtual keys",
         {press('A', 0, U'a'), press('B', 0, U'b'), release('A', 0, U'a'), release('B', 0, U'b')},
         {"down a", "down b", "up a", "up b"}},
        {"two keys held together",
         {press('A', a, U'a'), press('B', b, U'b'), release('A', a), release('B', b)},
         {"down a", "down b", "up a", "up b"}},
        {"lock keys and unassigned keys are not delivered",
         {press(VK_CAPITAL, 0x3A), release(VK_CAPITAL, 0x3A), press(VK_LWIN, 0x5B), release(VK_LWIN, 0x5B)},
         {}},
    };
    for (const auto& c : cases) {
        // The whole run is recorded before the first key is delivered, so a name cannot depend on
        // delivery happening between two messages.
        std::vector<platform::win32_key_record> records;
        for (const message_step& m : c.messages)
            records.push_back(
                platform::win32_key_record_of(m.message, m.virtual_key, m.lparam, m.typed, m.control));
        // Each case starts with no key held. The cases that open with a repeat or a release rely
        // on this: they must be named from their own message, "down A" or "up A", and not from a
        // press in an earlier case.
        platform::win32_pressed_keys pressed;
        delivered.clear();
        platform::win32_key_records_deliver(records, pressed, note_delivered);
        EXPECT_EQ(delivered, c.expected) << c.name;
    }
}

// The window library's procedure as the test stands it in: notes which key messages reach it.
std::vector<UINT> library_received;
LRESULT CALLBACK stand_in_library(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The range covers WM_CHAR, WM_SYSCHAR and the WM_SYSKEY messages besides plain presses and
    // releases, so an Alt message that got through would appear in library_received.
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        library_received.push_back(message);
        return 0;
    }
    // The other messages need the default handling: window creation itself sends WM_NCCREATE, and
    // CreateWindowExA fails if that is answered with 0.
    return DefWindowProcA(window, message, wparam, lparam);
}

// Starts at 0 and is not reset, so the expected count holds only while a single test raises it.
int noted_calls = 0;
void count_noted() {
    ++noted_calls;
}

TEST(win32_keys, the_window_notes_every_key_message_and_keeps_alt_combinations_from_the_system) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = stand_in_library;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "zantrel_key_watch_test";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    // The window is not made visible and needs no focus, because the messages are sent to its
    // handle directly.
    const HWND window = CreateWindowExA(0, window_class.lpszClassName, "keys", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                        100, nullptr, nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::key_watch_start(reinterpret_cast<uintptr_t>(window)));
    platform::key_watch_on_noted(count_noted);
    EXPECT_TRUE(platform::key_watch_running());
    EXPECT_EQ(platform::win32::program_window(), window);

    // Enter, then Alt+F4 with the character message the system makes of it, then Enter let go.
    const struct {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    } sent[] = {
        {WM_KEYDOWN, VK_RETURN, key_lparam(0x1C, false, false, false, false)},
        {WM_SYSKEYDOWN, VK_MENU, key_lparam(0x38, false, true, false, false)},
        {WM_SYSKEYDOWN, VK_F4, key_lparam(0x3E, false, true, false, false)},
        {WM_SYSCHAR, 'x', key_lparam(0x2D, false, true, false, false)},
        {WM_SYSKEYUP, VK_F4, key_lparam(0x3E, false, true, true, true)},
        {WM_SYSKEYUP, VK_MENU, key_lparam(0x38, false, true, true, true)},
        {WM_KEYUP, VK_RETURN, key_lparam(0x1C, false, false, true, true)},
    };
    // SendMessageA calls the window procedure of a window on its own thread directly and returns
    // when it is done, so no message loop is needed and the checks below can follow at once.
    // Without a loop nothing calls TranslateMessage either, which is why the table contains its
    // WM_SYSCHAR explicitly.
    for (const auto& m : sent)
        SendMessageA(window, m.message, m.wparam, m.lparam);

    // Only Enter's press and release are plain messages. The other five of the seven belong to Alt
    // and must be missing here, WM_SYSCHAR among them.
    EXPECT_EQ(library_received, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}))
        << "plain key messages go on to the window library, Alt's stay with the program";
    // Seven messages were sent, but WM_SYSCHAR is neither a press nor a release, so six are noted.
    EXPECT_EQ(noted_calls, 6);
    EXPECT_EQ(platform::key_watch_noted(), 6u);
    delivered.clear();
    platform::key_watch_poll(note_delivered);
    // Enter is held around the Alt combination, so its release comes last, and the keys must
    // arrive in the order sent although only some of the messages went on to the library.
    EXPECT_EQ(delivered,
              (std::vector<std::string>{"down #13", "down alt", "down F4", "up F4", "up alt", "up #13"}));
    // Polling uses up what was noted, so a second poll would not deliver the same keys again.
    EXPECT_EQ(platform::key_watch_noted(), 0u);
    EXPECT_TRUE(IsWindow(window)) << "Alt+F4 left the window to the program";
    DestroyWindow(window);
}

} // namespace
} // namespace zantrel

#endif
