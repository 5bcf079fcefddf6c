// The window's keys as X names them, through to the key queue: the table's values where the window
// library's callbacks would lose them.
#include "display/window_keys.h"
#include "input/key_events.h"
#include "input/key_queue.h"
#include "platform/x11/x11_key_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <X11/keysym.h>

using namespace zantrel;

namespace {
// An X key with its keysyms, as it goes from the window system to the key handlers.
struct x_key {
    // base is the key's keysym without the modifiers and typed the one with them: Shift+2 is XK_2
    // with XK_at, and keypad 7 with Num Lock on is XK_KP_Home with XK_KP_7.
    unsigned long base, typed;
};

// Takes the key through the same steps in both directions. The code is worked out anew for the
// release, so it must equal the one given to key_down, or the key would stay held.
void x_key_event(x_key key, bool down) {
    const int32_t code = watched_key_code(platform::describe_x_key(key.base, key.typed, false, down));
    if (down)
        key_down(code);
    else
        key_up(code);
}

} // namespace

TEST(display_keys, x_keys_queue_the_tables_values_where_the_window_library_lost_them) {
    const x_key shift{XK_Shift_L, XK_Shift_L}, control{XK_Control_L, XK_Control_L};
    const struct {
        const char* name;
        std::vector<x_key> modifiers;
        x_key key;
        // Pairs of character and scan code in queue order: Control+a gives {1, 30}, and Shift+Tab
        // gives {0, 15}, with 0 for the character. An empty list means the combination queues
        // nothing, as for Control+3.
        std::vector<std::pair<int, int>> queued;
    } cases[] = {
        {"Control+Enter", {control}, {XK_Return, XK_Return}, {{10, 28}}},
        {"Shift+Tab", {shift}, {XK_Tab, XK_ISO_Left_Tab}, {{0, 15}}},
        {"keypad Delete, Num Lock off", {}, {XK_KP_Delete, XK_KP_Delete}, {{0, 83}}},
        {"Shift+keypad Delete, Num Lock on", {shift}, {XK_KP_Delete, XK_KP_Delete}, {{0, 83}}},
        {"keypad 5, Num Lock off", {}, {XK_KP_Begin, XK_KP_Begin}, {{0, 76}}},
        {"Control+Backspace", {control}, {XK_BackSpace, XK_BackSpace}, {{127, 14}}},
        {"Control+Tab", {control}, {XK_Tab, XK_Tab}, {{0, 148}}},
        {"Control+2", {control}, {XK_2, XK_2}, {{0, 3}}},
        {"Control+@", {control, shift}, {XK_2, XK_at}, {{0, 3}}},
        {"Control+Space", {control}, {XK_space, XK_space}, {{32, 57}}},
        {"Control+3", {control}, {XK_3, XK_3}, {}},
        {"Control+8", {control}, {XK_8, XK_8}, {}},
        {"Control+/", {control}, {XK_slash, XK_slash}, {}},
        {"Control+`", {control}, {XK_grave, XK_grave}, {}},
        {"Control+keypad 7, Num Lock on", {control}, {XK_KP_Home, XK_KP_7}, {}},
        {"Control+6", {control}, {XK_6, XK_6}, {{30, 7}}},
        {"Control+[", {control}, {XK_bracketleft, XK_bracketleft}, {{27, 26}}},
        {"Control+\\", {control}, {XK_backslash, XK_backslash}, {{28, 43}}},
        {"Control+a", {control}, {XK_a, XK_a}, {{1, 30}}},
    };
    for (const auto& c : cases) {
        key_state_reset();
        // The modifiers go down before the key and come up after it, so that they are held when
        // its press is turned into a queue entry.
        for (const auto& m : c.modifiers)
            x_key_event(m, true);
        x_key_event(c.key, true);
        x_key_event(c.key, false);
        for (const auto& m : c.modifiers)
            x_key_event(m, false);
        std::vector<std::pair<int, int>> queued;
        uint8_t character = 0, scan = 0;
        // Taking entries until none is left also empties the queue for the next case. The
        // modifiers' own presses must not add entries, or the lists would not match.
        while (key_queue_take(character, scan))
            queued.emplace_back(character, scan);
        EXPECT_EQ(queued, c.queued) << c.name;
        EXPECT_TRUE(held_keys_snapshot().empty()) << c.name << ": every key let go";
    }
    // Leaves no held key behind for tests that run later in the same process, even if a case above
    // failed.
    key_state_reset();
}
