// Tests of the platform layer's X11 backend: how X key events name keys, message boxes where no display
// can be reached, X errors ending the process, and the lock states as the server reports them.
#include "platform/keyboard_state.h"
#include "platform/message_box.h"
#include "platform/sleep.h"
#include "platform/x11/x11_connections.h"
#include "platform/x11/x11_key_translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace zantrel;

namespace {
// A made-up keyboard: keycode 38 types a, or A with Shift (mask 1); 50 is left Shift; 66 is unassigned.
platform::key_event made_up_key(const platform::x_key_record& r) {
    if (r.keycode == 38) return {r.press, platform::key_kind::character, uint8_t(r.state & 1 ? 'A' : 'a')};
    if (r.keycode == 50) return {r.press, platform::key_kind::left_shift, 0};
    // The unassigned keycode 66 ends here as kind none, which the delivery is expected to drop.
    return {r.press, platform::key_kind::none, 0};
}

// note_delivered has nowhere else to put its texts, so they gather here. The test must empty the
// list before each case, or the texts of the case before would be compared too.
std::vector<std::string> delivered;
// Anything that is not a character is written as shift, which is enough because made_up_key names
// only left Shift besides characters and none. An event of kind none that got through would also
// add a text here, and so fail the case that expects an empty list.
void note_delivered(const platform::key_event& e) {
    std::string text = e.down ? "down " : "up ";
    text += e.kind == platform::key_kind::character ? std::string(1, char(e.character)) : "shift";
    delivered.push_back(text);
}

// The time stamp tells a repeat from a new press, so cases set it with care; state is the modifier
// mask, 0 for none held.
platform::x_key_record press(unsigned keycode, unsigned long time, unsigned state = 0) {
    return {true, keycode, state, time};
}
platform::x_key_record release(unsigned keycode, unsigned long time, unsigned state = 0) {
    return {false, keycode, state, time};
}
} // namespace

TEST(platform, x_key_events_name_the_key_whatever_the_window_library_makes_of_it) {
    using platform::key_kind;
    // base is the keysym of the key without modifiers and typed the one with them: Shift+Tab comes
    // as XK_Tab and XK_ISO_Left_Tab. The character is 0 where the kind is not a character, and is
    // then not compared.
    const struct {
        const char* name;
        unsigned long base, typed;
        bool control;
        key_kind kind;
        int character;
    } cases[] = {
        {"Control+Enter is Enter", XK_Return, XK_Return, true, key_kind::character, 13},
        {"Shift+Tab is Tab", XK_Tab, XK_ISO_Left_Tab, false, key_kind::character, 9},
        {"BackSpace", XK_BackSpace, XK_BackSpace, true, key_kind::character, 8},
        {"Escape", XK_Escape, XK_Escape, false, key_kind::character, 27},
        {"Control+2 is the 2 key", XK_2, XK_2, true, key_kind::character, '2'},
        {"Control+@ is @", XK_2, XK_at, true, key_kind::character, '@'},
        {"Control+space", XK_space, XK_space, true, key_kind::character, ' '},
        {"a Latin-1 letter", XK_e, XK_eacute, false, key_kind::character, 0xE9},
        {"keypad Delete, Num Lock off", XK_KP_Delete, XK_KP_Delete, false, key_kind::del, 0},
        {"keypad Delete, Num Lock on", XK_KP_Delete, XK_KP_Decimal, false, key_kind::character, '.'},
        {"keypad 5, Num Lock off", XK_KP_Begin, XK_KP_Begin, false, key_kind::centre, 0},
        {"Control+keypad 7, Num Lock on", XK_KP_Home, XK_KP_7, true, key_kind::character, '7'},
        {"keypad Home", XK_KP_Home, XK_KP_Home, false, key_kind::home, 0},
        {"keypad Enter", XK_KP_Enter, XK_KP_Enter, true, key_kind::character, 13},
        {"keypad divide", XK_KP_Divide, XK_KP_Divide, false, key_kind::character, '/'},
        {"keypad equals", XK_KP_Equal, XK_KP_Equal, false, key_kind::character, '='},
        {"keypad F1 has no use", XK_KP_F1, XK_KP_F1, false, key_kind::none, 0},
        {"Control+Alt+F1 stays F1", XK_F1, XF86XK_Switch_VT_1, true, key_kind::f1, 0},
        {"F12", XK_F12, XK_F12, false, key_kind::f12, 0},
        {"Delete", XK_Delete, XK_Delete, false, key_kind::del, 0},
        {"Page Down", XK_Next, XK_Next, false, key_kind::page_down, 0},
        {"Shift+left Alt (Meta) is left Alt", XK_Alt_L, XK_Meta_L, false, key_kind::left_alt, 0},
        {"right Control", XK_Control_R, XK_Control_R, true, key_kind::right_control, 0},
        {"Pause", XK_Pause, XK_Pause, false, key_kind::pause, 0},
        {"Control+Pause is Break", XK_Pause, XK_Pause, true, key_kind::control_break, 0},
        {"Break", XK_Break, XK_Break, false, key_kind::control_break, 0},
        {"Caps Lock is left to the lock sync", XK_Caps_Lock, XK_Caps_Lock, false, key_kind::none, 0},
        {"Num Lock is left to the lock sync", XK_Num_Lock, XK_Num_Lock, false, key_kind::none, 0},
        {"a keysym beyond Latin-1", XK_Cyrillic_a, XK_Cyrillic_a, false, key_kind::none, 0},
        {"a dead key", XK_dead_acute, XK_dead_acute, false, key_kind::none, 0},
    };
    // Each row is described twice, as a press and as a release, since the direction must come
    // through whatever the key is.
    for (const auto& c : cases) {
        const platform::key_event e = platform::describe_x_key(c.base, c.typed, c.control, true);
        EXPECT_EQ(int(e.kind), int(c.kind)) << c.name;
        if (c.kind == key_kind::character) {
            EXPECT_EQ(int(e.character), c.character) << c.name;
        }
        EXPECT_TRUE(e.down) << c.name;
        EXPECT_FALSE(platform::describe_x_key(c.base, c.typed, c.control, false).down) << c.name;
    }
}

TEST(platform, x_auto_repeat_becomes_further_presses_and_a_release_gives_what_its_press_gave) {
    // records is one batch as read from the connection. following is the record that comes after
    // the batch, if there is one, and is looked at without being delivered. In the split pair,
    // release 500 ends the batch and press 500 follows, so the release is held back and only the
    // first "down a" comes out. With stamps 20 and 21 the release is real and gives "up a".
    const struct {
        const char* name;
        std::vector<platform::x_key_record> records;
        std::optional<platform::x_key_record> following;
        std::vector<std::string> expected;
    } cases[] = {
        {"repeat pairs share a time stamp",
         {press(38, 1), release(38, 500), press(38, 500), release(38, 530), press(38, 530), release(38, 600)},
         std::nullopt,
         {"down a", "down a", "down a", "up a"}},
        {"repeats sent as presses alone",
         {press(38, 1), press(38, 500), press(38, 530), release(38, 600)},
         std::nullopt,
         {"down a", "down a", "down a", "up a"}},
        {"a pair split by the reading", {press(38, 1), release(38, 500)}, press(38, 500), {"down a"}},
        {"a quick new press is a new press",
         {press(38, 1), release(38, 20), press(38, 21)},
         std::nullopt,
         {"down a", "up a", "down a"}},
        {"Shift let go before the key",
         {press(50, 1), press(38, 2, 1), release(50, 3, 1), release(38, 4)},
         std::nullopt,
         {"down shift", "down A", "up shift", "up A"}},
        {"Shift pressed while the key repeats",
         {press(38, 1), press(50, 2), press(38, 500, 1), release(38, 600, 1), release(50, 700, 1)},
         std::nullopt,
         {"down a", "down shift", "down a", "up a", "up shift"}},
        {"the key pressed again is named afresh",
         {press(38, 1), release(38, 2), press(50, 3), press(38, 4, 1), release(38, 5, 1)},
         std::nullopt,
         {"down a", "up a", "down shift", "down A", "up A"}},
        {"a release whose press came before the window had the keys",
         {release(38, 9, 1)},
         std::nullopt,
         {"up A"}},
        {"unassigned keys are not delivered", {press(66, 1), release(66, 2)}, std::nullopt, {}},
    };
    // Every case starts with no keys held. The pressed keys keep the name given at the press: in
    // the case where Shift is let go first, release(38, 4) has state 0 and would be named a by
    // itself, yet "up A" is expected because the press gave A.
    for (const auto& c : cases) {
        platform::x_pressed_keys pressed;
        delivered.clear();
        // A null pointer stands for no following record.
        platform::x_key_records_deliver(c.records, c.following ? &*c.following : nullptr, pressed,
                                        made_up_key, note_delivered);
        EXPECT_EQ(delivered, c.expected) << c.name;
    }
}

TEST(platform, a_message_box_that_cannot_be_shown_answers_zero) {
    const char* display = std::getenv("DISPLAY");
    // The value is copied before the environment changes, because the pointer from getenv may not
    // stay valid after setenv or unsetenv. The pointer itself is later only tested for null, to
    // tell an unset DISPLAY from an empty one.
    const std::string saved = display ? display : "";
    // Two ways of failing are tried: first no display is named at all, then one is named that
    // cannot be reached.
    unsetenv("DISPLAY");
    EXPECT_EQ(platform::show_system_message_box("text", "caption", platform::box_yes_no), 0);
    setenv("DISPLAY", ":9999", 1); // no server listens there
    EXPECT_EQ(platform::show_system_message_box("text", "caption", platform::box_ok), 0);
    // Later tests in the same process read DISPLAY too, so it is put back exactly, unset if it was
    // unset.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(platform, an_x_error_on_a_connection_that_is_not_quiet_ends_the_process_with_one_line_and_code_one) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The block runs in a child process, so ending it leaves the test program alive. XMapWindow
    // has no reply and is only buffered; XSync sends it and waits, which is when the error
    // arrives. Codes 9 and 8 keep a failed connection and an ignored error apart from the expected
    // 1.
    EXPECT_EXIT(
        {
            platform::x_errors_install();
            Display* dpy = XOpenDisplay(nullptr);
            if (!dpy) std::_Exit(9);
            XMapWindow(dpy, 0x1fffffff); // no such window
            XSync(dpy, False);
            std::_Exit(8); // the error must not be passed over
        },
        ::testing::ExitedWithCode(1),
        "^zantrel: the X server on display .+ refused X_MapWindow: BadWindow.*\n$");
}

TEST(platform, the_lock_states_follow_caps_lock_toggled_by_another_client) {
    // The states are read again only when the server says an indicator changed; a toggle typed anywhere
    // on the display must still show at the next read (within the server's round trip, here 2 s).
    Display* other = XOpenDisplay(nullptr);
    // This connection plays the other client, apart from the one behind read_lock_states.
    if (!other) GTEST_SKIP() << "no X display";
    const KeyCode caps = XKeysymToKeycode(other, XK_Caps_Lock);
    // Keycode 0 means that no key of the current keyboard map gives Caps Lock, so there would be
    // nothing to tap.
    ASSERT_NE(caps, 0);
    // One press with its release flips the lock once. XSync returns only after the server has
    // handled both.
    auto tap_caps_lock = [&] {
        XTestFakeKeyEvent(other, caps, True, CurrentTime);
        XTestFakeKeyEvent(other, caps, False, CurrentTime);
        XSync(other, False);
    };
    // The news of the change travels on a different connection from the tap, so the first read may
    // still give the old state. Reading every 5 ms for 2000 ms makes up to 400 tries.
    auto caps_lock_becomes = [](bool on) {
        for (int waited = 0; waited < 2000; waited += 5) {
            if (platform::read_lock_states().caps_lock == on) return true;
            platform::sleep_ms(5);
        }
        return false;
    };
    // The lock may be on or off when the test starts, so all expectations are relative to this
    // state.
    const bool was_on = platform::read_lock_states().caps_lock;
    EXPECT_EQ(platform::read_lock_states().caps_lock, was_on); // nothing changed, nothing read anew
    tap_caps_lock();
    EXPECT_TRUE(caps_lock_becomes(!was_on));
    EXPECT_EQ(platform::read_lock_states().caps_lock, !was_on);
    // The second tap checks the way back and also leaves the user's Caps Lock as it was found.
    tap_caps_lock();
    EXPECT_TRUE(caps_lock_becomes(was_on));
    XCloseDisplay(other);
}
