// Tests of keyboard input: key events in, typed keys and key-hit entries out; the shortcuts; the lock
// toggles; reading keys back as text.
#include "core/flags.h"
#include "core/low_memory.h"
#include "core/presentation_requests.h"
#include "core/production_requests.h"
#include "input/key_codes.h"
#include "input/key_events.h"
#include "input/key_poll_pacing.h"
#include "input/key_queue.h"
#include "input/key_reading.h"
#include "input/key_sync.h"
#include "input/key_translation.h"
#include "strings/strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zantrel;
namespace kc = zantrel::key_code;

namespace {

// One key event: a core key code, or a character as the window library delivers it with its modifiers.
struct event {
    // press and release carry a core key code to key_down or key_up; the two char kinds go through
    // char_key_event, which also takes the modifiers as arguments.
    enum kind_t { press, release, char_press, char_release } kind;
    int32_t code;
    // Read for the char kinds alone. With press and release, Control or Shift counts as held
    // because its own key was pressed earlier in the list.
    bool control = false;
    bool shift = false;
};

event down(int32_t code) {
    return {event::press, code};
}
event up(int32_t code) {
    return {event::release, code};
}
// The modifiers are passed along with the character but no modifier key is pressed, so a test that
// wants Control among the key hits sends down(kc::left_control) first.
event chr(int32_t k, bool control, bool shift = false) {
    return {event::char_press, k, control, shift};
}

using pair_list = std::vector<std::pair<int, int>>;

// The input code keeps its state in globals, so tests call this before they start, to drop what
// earlier ones left held or queued, and again at the end.
void fresh_state() {
    flags_reset();
    // Cleared before key_state_reset, so that anything the reset writes into this block stays. The
    // key queue, its head and tail and the keyboard status bytes live here.
    std::memset(low_memory, 0, low_memory_size);
    key_state_reset();
    fullscreen_mode = fullscreen_windowed;
    fullscreen_request = fullscreen_no_request;
    fullscreen_smooth = 0;
    force_full_frame = 0;
    strings_reset();
    strings_init();
}

// Feeds the events in order on the calling thread. Nothing is reset in between, so a key pressed
// in one call and not released is still held in the next.
void apply(const std::vector<event>& events) {
    for (const auto& e : events) {
        switch (e.kind) {
        case event::press:
            key_down(e.code);
            break;
        case event::release:
            key_up(e.code);
            break;
        case event::char_press:
            // The cast keeps the low eight bits, so a character event must have a code from 0 to
            // 255.
            char_key_event(static_cast<uint8_t>(e.code), e.control, e.shift, true);
            break;
        case event::char_release:
            char_key_event(static_cast<uint8_t>(e.code), e.control, e.shift, false);
            break;
        }
    }
}

// Takes out what is queued, as character first and scan code second. Reading consumes the entries,
// so a second call returns just the keys typed since.
pair_list drain_queue() {
    pair_list out;
    uint8_t c = 0, s = 0;
    while (key_queue_take(c, s))
        out.emplace_back(c, s);
    return out;
}

// Same for the hit queue, where a press is recorded as the code and a release as its negative: 'a'
// pressed and released gives 97, -97.
std::vector<int32_t> drain_hits() {
    std::vector<int32_t> out;
    key_hit h{};
    while (key_hit_take(h))
        out.push_back(h.code);
    return out;
}

// Works for keys and also for toggle states such as insert_mode_on and scroll_lock_on, which stand
// in the same list under codes of their own.
bool held(int32_t code) {
    for (int32_t k : held_keys_snapshot())
        if (k == code) return true;
    return false;
}

// The bytes are copied out before string_cleanup runs, so the result does not depend on the
// runtime string. The length is passed explicitly because the text of an extended key begins with
// a zero byte.
std::string read_text() {
    const int32_t mark = string_watermark();
    rt_string* s = read_key_text();
    std::string text(reinterpret_cast<const char*>(s->data), static_cast<size_t>(s->length));
    string_cleanup(mark, 0);
    return text;
}

// queued lists the expected (character, scan) pairs and hits the expected signed codes. They
// differ on purpose: a modifier shows up in hits but queues no pair.
struct queue_case {
    const char* name;
    std::vector<event> events;
    pair_list queued;
    std::vector<int32_t> hits;
};

} // namespace

TEST(input, key_events_queue_the_documented_character_and_scan_pairs) {
    // A character key queues its character and scan code; an extended key queues 0 and the high
    // byte of its translated code. F1 is 0x3B00 and gives {0, 59}; with Shift it becomes 0x5400
    // and gives {0, 84}. Control+c arrives as character 3 and is queued as 3, yet the hit queue
    // gets the letter, 'c' or with Shift 'C'.
    const queue_case cases[] = {
        {"a then Shift+a",
         {down('a'), up('a'), down(kc::left_shift), down('A'), up('A'), up(kc::left_shift)},
         {{97, 30}, {65, 30}},
         {97, -97, kc::left_shift, 65, -65, -kc::left_shift}},
        {"Up", {down(kc::up), up(kc::up)}, {{0, 72}}, {kc::up, -kc::up}},
        {"Alt+x", {down(kc::left_alt), down('x')}, {{0, 45}}, {kc::left_alt, 'x'}},
        {"Control+c from the control code",
         {down(kc::left_control), chr(3, true)},
         {{3, 46}},
         {kc::left_control, 'c'}},
        {"Control+Shift+c",
         {down(kc::left_control), down(kc::left_shift), chr(3, true, true)},
         {{3, 46}},
         {kc::left_control, kc::left_shift, 'C'}},
        {"Control+Enter", {down(kc::right_control), chr(10, true)}, {{10, 28}}, {kc::right_control, 13}},
        {"Shift alone", {down(kc::left_shift), up(kc::left_shift)}, {}, {kc::left_shift, -kc::left_shift}},
        {"Insert", {down(kc::insert)}, {{0, 82}}, {kc::insert}},
        {"Delete from character 127", {chr(127, false)}, {{0, 83}}, {kc::del}},
        {"F1 and Shift+F1",
         {down(kc::f1), down(kc::right_shift), down(kc::f1)},
         {{0, 59}, {0, 84}},
         {kc::f1, kc::right_shift, kc::f1}},
        {"Control+F12", {down(kc::left_control), down(kc::f12)}, {{0, 0x8A}}, {kc::left_control, kc::f12}},
        {"an extended key without a record", {down(0x4C00)}, {{0, 76}}, {0x4C00}},
        {"Tab and Shift+Tab",
         {down(9), down(kc::left_shift), down(9)},
         {{9, 15}, {0, 15}},
         {9, kc::left_shift, 9}},
        {"Alt+Enter never reaches the queue", {down(kc::left_alt), down(13)}, {}, {kc::left_alt}},
        {"Control with punctuation queues nothing",
         {down(kc::left_control), down(';')},
         {},
         {kc::left_control, ';'}},
        {"Control+2 is an extended key",
         {down(kc::left_control), down('2')},
         {{0, 3}},
         {kc::left_control, '2'}},
        {"character 0 stands for 200013 in the hit queue",
         {down(0), up(0)},
         {{0, 0}},
         {kc::zero_char, -kc::zero_char}},
        {"a character without a scan code", {down(200)}, {{200, 0}}, {200}},
        {"keypad 5 with Num Lock", {down(100261)}, {{'5', 76}}, {'5'}},
        {"keypad 8 without Num Lock", {down(200008)}, {{0, 72}}, {0x4800}},
        {"keypad Enter", {down(100271)}, {{13, 28}}, {13}},
        {"Alt+F4", {down(kc::left_alt), down(kc::f4)}, {}, {kc::left_alt}},
        {"Control+Break", {down(kc::left_control), down(kc::break_key)}, {}, {kc::left_control}},
        {"Control+Scroll Lock", {down(kc::right_control), down(kc::scroll_lock)}, {}, {kc::right_control}},
    };
    for (const auto& c : cases) {
        // Many rows end with a modifier still down. Without a reset, the Alt held by "Alt+x" would
        // change the Control+c row after it.
        fresh_state();
        apply(c.events);
        EXPECT_EQ(drain_queue(), c.queued) << c.name;
        EXPECT_EQ(drain_hits(), c.hits) << c.name;
    }
    fresh_state();
}

// These combinations ask for the exit at once and are swallowed: no pair reaches the key queue.
TEST(input, stop_keys_and_alt_f4_request_the_exit) {
    const std::pair<const char*, std::vector<event>> cases[] = {
        {"Alt+F4", {down(kc::left_alt), down(kc::f4)}},
        {"right Alt+F4", {down(kc::right_alt), down(kc::f4)}},
        {"Control+Break", {down(kc::left_control), down(kc::break_key)}},
        {"Break alone", {down(kc::break_key)}},
        {"Control+Scroll Lock", {down(kc::left_control), down(kc::scroll_lock)}},
        {"Control+stop key", {down(kc::right_control), down(kc::control_stop)}},
    };
    for (const auto& [name, events] : cases) {
        fresh_state();
        apply(events);
        EXPECT_EQ(exit_requested.load(), 1) << name;
        // With exit_requests_taken_over not set, the request goes to exit_requested and leaves the
        // close_requests bits alone.
        EXPECT_EQ(close_requests.load(), 0) << name;
        EXPECT_TRUE(drain_queue().empty()) << name;
    }
    fresh_state();
    // Both keys are in the table above, but there with Alt or Control held. Break differs, as it
    // stops without a modifier.
    apply({down(kc::f4), down(kc::scroll_lock)});
    EXPECT_EQ(exit_requested.load(), 0) << "F4 and Scroll Lock alone do not stop";
    fresh_state();
}

// With exit_requests_taken_over set, the same keys leave exit_requested at 0 and set bits in
// close_requests for the program to act on.
TEST(input, exit_requests_taken_over_become_close_request_bits) {
    fresh_state();
    exit_requests_taken_over = 1;
    // Alt is released before Break, so the second request comes from Break alone. The result 3 is
    // 1 | 2: the two requests use different bits and the later one keeps the earlier.
    apply({down(kc::left_alt), down(kc::f4), up(kc::left_alt), down(kc::break_key)});
    // Switched back before the checks, so that a failing expectation cannot leave it on for the
    // tests that expect a direct exit.
    exit_requests_taken_over = 0;
    EXPECT_EQ(close_requests.load(), 3);
    EXPECT_EQ(exit_requested.load(), 0);
    fresh_state();
}

TEST(input, pause_holds_until_the_next_key_which_is_used_up) {
    // A character, a modifier and an extended key, to show that each of these kinds ends the
    // pause.
    for (int32_t resume : {int32_t{'b'}, kc::left_shift, kc::up}) {
        fresh_state();
        apply({down(kc::pause)});
        // Bit 0 alone is tested, so other bits in paused do not affect the result.
        EXPECT_EQ(paused.load() & 1, 1);
        EXPECT_EQ(event_pending.load(), 1);
        apply({down(resume)});
        EXPECT_EQ(paused.load() & 1, 0) << resume;
        // The press that ended the pause is in neither queue, but its release is still recorded.
        // For 'b' the hits are -98, 99. The release comes before 'c', so a resuming Shift is no
        // longer held when 'c' is typed.
        apply({up(resume), down('c')});
        EXPECT_EQ(drain_queue(), (pair_list{{'c', 46}})) << resume;
        EXPECT_EQ(drain_hits(), (std::vector<int32_t>{-resume, 'c'})) << resume;
    }
    fresh_state();
    apply({down(kc::left_control), down(kc::num_lock)});
    EXPECT_EQ(paused.load() & 1, 1) << "Control+Num Lock pauses too";
    fresh_state();
}

TEST(input, alt_enter_five_times_passes_the_four_full_screen_states_back_to_the_window) {
    fresh_state();
    apply({down(kc::left_alt)});
    // Pairs of mode and smooth after each press. Smooth goes from 0 to 1 within a mode, then the
    // mode moves on with smooth back at 0; the return to the window leaves smooth at 1.
    const std::pair<int32_t, int32_t> expected[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}};
    for (const auto& [mode, smooth] : expected) {
        // Cleared on every round, so the check below proves that this very press asked for a full
        // frame.
        force_full_frame = 0;
        apply({down(13), up(13)});
        // Presentation takes the request on the window thread.
        if (fullscreen_request != fullscreen_no_request) fullscreen_mode = fullscreen_request.exchange(-1);
        EXPECT_EQ(fullscreen_mode.load(), mode);
        EXPECT_EQ(fullscreen_smooth.load(), smooth);
        EXPECT_EQ(force_full_frame.load(), 1);
    }
    EXPECT_TRUE(drain_queue().empty());
    fresh_state();
}

// The step counts from the waiting request if there is one, otherwise from the mode in force. With
// request 1 and mode 0 it goes to smooth within mode 1 instead of asking for mode 1 again. A
// request of -1 in the result means that no mode change is needed, as when mode 2 just turns
// smooth.
TEST(input, alt_enter_before_presentation_answers_counts_from_the_request) {
    const struct {
        int32_t request, mode, smooth;
        fullscreen_step step;
    } cases[] = {
        {-1, 0, 0, {1, 0}},
        {1, 0, 0, {1, 1}},
        {-1, 1, 1, {2, 0}},
        {-1, 2, 1, {0, 1}},
        {-1, 0, 1, {1, 0}},
        {-1, 2, 0, {-1, 1}},
        {1, 0, 1, {2, 0}},
        {2, 0, 0, {2, 1}},
        // Back at the mode in force with a request still waiting: the request is withdrawn.
        {2, 0, 1, {-1, 1}},
    };
    for (const auto& c : cases) {
        const fullscreen_step s = fullscreen_cycle_step(c.request, c.mode, c.smooth);
        EXPECT_EQ(s.request, c.step.request) << c.request << " " << c.mode << " " << c.smooth;
        EXPECT_EQ(s.smooth, c.step.smooth) << c.request << " " << c.mode << " " << c.smooth;
    }
}

// Nothing takes the request here, so the mode stays windowed throughout. Request and smooth go
// 1/0, 1/1, 2/0, 2/1, and the fifth press reaches mode 0, which is already in force, so the
// request is withdrawn.
TEST(input, five_alt_enter_presses_before_presentation_answers_leave_the_window) {
    fresh_state();
    apply({down(kc::left_alt)});
    for (int i = 0; i < 5; ++i)
        apply({down(13), up(13)});
    EXPECT_EQ(fullscreen_request.load(), fullscreen_no_request);
    EXPECT_EQ(fullscreen_mode.load(), fullscreen_windowed);
    fresh_state();
}

TEST(input, the_queue_holds_fifteen_keys_and_takes_more_after_a_read) {
    fresh_state();
    // Sixteen letters, 'a' to 'p', for fifteen places: 'p' is dropped and the older keys stay.
    for (int i = 0; i < 16; ++i)
        apply({down('a' + i), up('a' + i)});
    EXPECT_EQ(read_text(), "a");
    // Reading 'a' freed one place, which 'z' takes. That is why the rest runs from 'b' to 'o' and
    // then 'z'.
    apply({down('z')});
    std::string rest;
    for (std::string t = read_text(); !t.empty(); t = read_text())
        rest += t;
    EXPECT_EQ(rest, "bcdefghijklmnoz");
    fresh_state();
}

// The opposite of the key queue, which refuses the newest key when full. One place of the capacity
// stays unused, so capacity - 1 entries survive.
TEST(input, a_full_hit_queue_drops_its_oldest_entries) {
    fresh_state();
    const int total = key_hit_capacity + 8;
    // Releases with no press before them are recorded too, so each call adds exactly one entry
    // with a distinct code.
    for (int i = 0; i < total; ++i)
        key_up(1000 + i);
    const std::vector<int32_t> hits = drain_hits();
    // ASSERT ends the test here on a wrong size, since front and back must not be called on an
    // empty vector. The last capacity - 1 of capacity + 8 codes start at 1009, so the nine oldest
    // are gone.
    ASSERT_EQ(hits.size(), static_cast<size_t>(key_hit_capacity - 1));
    EXPECT_EQ(hits.front(), -(1000 + total - (key_hit_capacity - 1)));
    EXPECT_EQ(hits.back(), -(1000 + total - 1));
    fresh_state();
}

// Two bits are involved: 0x80 at 0x417 tells that insert mode is on, and 0x80 at 0x418 that the
// key is down.
TEST(input, insert_alone_toggles_insert_mode_and_its_status_bit) {
    fresh_state();
    apply({down(kc::insert)});
    EXPECT_TRUE(held(kc::insert_mode_on));
    EXPECT_EQ(low_memory[0x417] & 0x80, 0x80);
    EXPECT_EQ(low_memory[0x418] & 0x80, 0x80) << "the Insert key is held";
    // A second press with no release in between is how auto-repeat looks to key_down.
    apply({down(kc::insert)});
    EXPECT_TRUE(held(kc::insert_mode_on)) << "auto-repeat does not toggle again";
    apply({up(kc::insert), down(kc::insert)});
    EXPECT_FALSE(held(kc::insert_mode_on));
    EXPECT_EQ(low_memory[0x417] & 0x80, 0);
    apply({up(kc::insert), down(kc::left_shift), down(kc::insert)});
    EXPECT_FALSE(held(kc::insert_mode_on)) << "Shift+Insert does not toggle";
    // Four presses, four pairs: the repeat and Shift+Insert do not toggle the mode, yet they are
    // queued like the others.
    EXPECT_EQ(drain_queue(), (pair_list{{0, 82}, {0, 82}, {0, 82}, {0, 82}}));
    fresh_state();
}

TEST(input, status_bytes_follow_modifiers_and_locks) {
    // Byte 0x417 does not tell left from right for Control and Alt. The left keys add 0x01 and
    // 0x02 at 0x418, the right ones the same bits at 0x496. Scroll Lock sets 0x10 at 0x417 for its
    // toggle and 0x10 at 0x418 while the key is down, so its release clears just the second.
    const struct {
        std::vector<event> events;
        uint8_t b417, b418, b496;
    } cases[] = {
        {{}, 0, 0, 0x10},
        {{down(kc::right_shift)}, 0x01, 0, 0x10},
        {{down(kc::left_shift)}, 0x02, 0, 0x10},
        {{down(kc::left_control)}, 0x04, 0x01, 0x10},
        {{down(kc::right_control)}, 0x04, 0, 0x11},
        {{down(kc::left_alt)}, 0x08, 0x02, 0x10},
        {{down(kc::right_alt)}, 0x08, 0, 0x12},
        {{down(kc::scroll_lock)}, 0x10, 0x10, 0x10},
        {{down(kc::scroll_lock), up(kc::scroll_lock)}, 0x10, 0, 0x10},
        {{down(kc::num_lock)}, 0x20, 0, 0x10},
        {{down(kc::caps_lock)}, 0x40, 0, 0x10},
        {{down(kc::left_shift), up(kc::left_shift)}, 0, 0, 0x10},
    };
    for (const auto& c : cases) {
        fresh_state();
        // The first row sends no events and still expects 0x10 at 0x496, so that bit does not come
        // from a key.
        apply(c.events);
        keyboard_refresh();
        EXPECT_EQ(low_memory[0x417], c.b417);
        EXPECT_EQ(low_memory[0x418], c.b418);
        EXPECT_EQ(low_memory[0x496], c.b496);
    }
    fresh_state();
}

TEST(input, scroll_lock_key_toggles_its_state_once_per_press) {
    fresh_state();
    apply({down(kc::scroll_lock), down(kc::scroll_lock)});
    EXPECT_TRUE(held(kc::scroll_lock_on));
    apply({up(kc::scroll_lock), down(kc::scroll_lock)});
    EXPECT_FALSE(held(kc::scroll_lock_on));
    fresh_state();
}

// A release is recorded as the scan code plus 128: 30 and 158 for 'a', 42 and 170 for left Shift.
// Three presses of 'a' in a row give one 30.
TEST(input, scan_code_buffer_records_make_and_break_codes_once_per_repeat) {
    fresh_state();
    apply({down('a'), down('a'), down('a'), up('a'), down(kc::left_shift), up(kc::left_shift), down(kc::up),
           up(kc::up), down(200), up(200)});
    // The final 200 is the release of Up, 72 + 128. Character 200 has no scan code and adds
    // nothing.
    EXPECT_EQ(scan_code_buffer_snapshot(), (std::vector<uint8_t>{30, 158, 42, 170, 72, 200}));
    fresh_state();
    // 300 presses and releases make 600 codes, of which the buffer keeps 256. The last one is
    // still the newest release, so the oldest were dropped.
    for (int i = 0; i < 300; ++i)
        apply({down('a'), up('a')});
    const auto buffer = scan_code_buffer_snapshot();
    ASSERT_EQ(buffer.size(), 256u);
    EXPECT_EQ(buffer.back(), 158);
    fresh_state();
}

TEST(input, held_keys_keep_each_code_once_in_press_order) {
    fresh_state();
    // The repeated 'q' neither adds an entry nor moves the first one to the end.
    apply({down('q'), down(kc::left_shift), down('q'), down(kc::up)});
    EXPECT_EQ(held_keys_snapshot(), (std::vector<int32_t>{'q', kc::left_shift, kc::up}));
    apply({up('q')});
    EXPECT_EQ(held_keys_snapshot(), (std::vector<int32_t>{kc::left_shift, kc::up}));
    fresh_state();
}

// The match goes one way. Keypad 1 (100257) held answers for '1', but '1' held does not answer for
// 100257, so a caller can still ask for the keypad key itself.
TEST(input, is_key_down_also_finds_the_keypad_twin) {
    const struct {
        int32_t held, asked, result;
    } cases[] = {
        {'a', 'a', 1},        {'a', 'b', 0},       {100257, '1', 1},    {100271, 13, 1},
        {100268, 42, 1},      {100266, 46, 1},     {200008, kc::up, 1}, {200000, kc::insert, 1},
        {200010, kc::del, 1}, {200005, 0x4C00, 1}, {100257, 100257, 1}, {200008, kc::down, 0},
        {'1', 100257, 0},
    };
    for (const auto& c : cases) {
        fresh_state();
        hold_key(c.held);
        EXPECT_EQ(is_key_down(c.asked), c.result) << c.held << " asked " << c.asked;
    }
    fresh_state();
}

TEST(input, special_keys_map_to_key_codes) {
    // Function keys map to their scan code in the high byte, 1 to 0x3B00, with a jump after 10
    // from 0x4400 to 0x8500. Numbers outside the known ranges, such as 13, 109 and 118, give 0.
    const std::pair<int, int32_t> cases[] = {
        {1, 0x3B00},   {4, 0x3E00},   {10, 0x4400},  {11, 0x8500},  {12, 0x8600},  {100, 0x4B00},
        {101, 0x4800}, {102, 0x4D00}, {103, 0x5000}, {104, 0x4900}, {105, 0x5100}, {106, 0x4700},
        {107, 0x4F00}, {108, 0x5200}, {112, 100304}, {113, 100303}, {114, 100306}, {115, 100305},
        {116, 100308}, {117, 100307}, {0, 0},        {13, 0},       {109, 0},      {118, 0},
    };
    for (const auto& [special, code] : cases)
        EXPECT_EQ(special_key_code(special), code) << special;
}

TEST(input, translation_table_holds_the_keyboard_layout) {
    const struct {
        // Characters sit at their own index, extended keys at 256 plus the high byte of their
        // code, keypad keys from 512 on: 100266 is at 512 + 10. A value of 0 means that the state
        // produces nothing for that key.
        int32_t record, base, scan, normal, shift, control, alt, num_lock, num_lock_shift;
    } cases[] = {
        {'a', 'a', 30, 'a', 'a', 1, 0x1E00, 0, 0},
        {'Z', 'z', 44, 'Z', 'Z', 26, 0x2C00, 0, 0},
        {8, 8, 14, 8, 8, 127, 0x0E00, 0, 0},
        {'@', '@', 3, '@', '@', 0x0300, 0x7900, 0, 0},
        {'|', '|', 43, '|', '|', 28, 0x2B00, 0, 0},
        {256 + 59, 0x3B00, 59, 0x3B00, 0x5400, 0x5E00, 0x6800, 0, 0},
        {256 + 68, 0x4400, 68, 0x4400, 0x5D00, 0x6700, 0x7100, 0, 0},
        {256 + 0x85, 0x8500, 87, 0x8500, 0x8500, 0x8900, 0x8B00, 0, 0},
        {256 + 83, 0x5300, 83, 0x5300, 0x5300, 0x9300, 0xA300, 0, 0},
        {256 + 76, 0x4C00, 0, 0, 0, 0, 0, 0, 0},
        {512, 100256, 82, 0x5200, '0', 0x9200, 0, '0', 0x5200},
        {522, 100266, 83, 0x5300, '.', 0x9300, 0, '.', 0x5300},
        {527, 100271, 28, 13, 13, 10, 0xA600, 13, 13},
        {150, 150, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto& r = key_translation_table[c.record];
        EXPECT_EQ(r[0], c.base) << c.record;
        EXPECT_EQ(r[1], c.scan) << c.record;
        EXPECT_EQ(translation_value(r, state_normal), c.normal) << c.record;
        EXPECT_EQ(translation_value(r, state_shift), c.shift) << c.record;
        EXPECT_EQ(translation_value(r, state_control), c.control) << c.record;
        EXPECT_EQ(translation_value(r, state_alt), c.alt) << c.record;
        EXPECT_EQ(translation_value(r, state_num_lock), c.num_lock) << c.record;
        EXPECT_EQ(translation_value(r, state_num_lock_shift), c.num_lock_shift) << c.record;
    }
    // Every printable ASCII character must have a scan code, or its queued pair would carry 0
    // there.
    for (int32_t c = 32; c <= 126; ++c)
        EXPECT_NE(key_translation_table[c][1], 0) << c;
}

// The length tells the cases apart: empty for no key, one byte for a character, two bytes with a
// leading zero for an extended key. A typed character 0 gives a single zero byte, which differs
// from both.
TEST(input, read_key_text_gives_zero_one_or_two_bytes) {
    fresh_state();
    EXPECT_EQ(read_text(), "");
    apply({down('a')});
    EXPECT_EQ(read_text(), "a");
    apply({down(kc::left_control), chr(1, true), up(kc::left_control)});
    EXPECT_EQ(read_text(), std::string(1, '\x01'));
    apply({down(kc::up)});
    // The length argument is needed; built from the literal alone, the string would end at its
    // first zero byte.
    EXPECT_EQ(read_text(), std::string("\0\x48", 2));
    apply({down(kc::left_alt), down('a'), up(kc::left_alt)});
    EXPECT_EQ(read_text(), std::string("\0\x1e", 2));
    apply({down(0)});
    EXPECT_EQ(read_text(), std::string(1, '\0'));
    EXPECT_EQ(read_text(), "");
    fresh_state();
}

// The queue has sixteen two-byte places at offsets 30 to 60. Head equal to tail means empty, so
// fifteen can be in use at once.
TEST(input, the_head_wraps_from_sixty_to_thirty_in_typing_order) {
    fresh_state();
    std::string typed, read;
    for (int i = 0; i < 12; ++i) {
        const char c = static_cast<char>('a' + i);
        apply({down(c)});
        typed += c;
    }
    for (int i = 0; i < 10; ++i)
        read += read_text();
    // Ten reads of two bytes move the head from 30 to 50; the tail stands at 54 after twelve keys.
    EXPECT_EQ(low_memory[key_queue_head_offset], 50);
    // Two keys are still waiting, so these thirteen fill the queue exactly. The tail goes from 54
    // past 60 and round to 48.
    for (int i = 12; i < 25; ++i) {
        const char c = static_cast<char>('a' + i);
        apply({down(c)});
        typed += c;
    }
    EXPECT_LT(low_memory[key_queue_tail_offset], 50) << "the tail has wrapped";
    for (int i = 0; i < 5; ++i)
        read += read_text();
    EXPECT_EQ(low_memory[key_queue_head_offset], 60);
    read += read_text();
    EXPECT_EQ(low_memory[key_queue_head_offset], 30) << "the head moved on from 60 to 30";
    for (std::string t = read_text(); !t.empty(); t = read_text())
        read += t;
    EXPECT_EQ(read, typed);
    fresh_state();
}

// While pending_error is not zero, reading returns an empty text without taking the key, which can
// then be read once the error is cleared.
TEST(input, a_pending_error_leaves_keys_queued) {
    fresh_state();
    apply({down('k')});
    pending_error = 5;
    EXPECT_EQ(read_text(), "");
    pending_error = 0;
    EXPECT_EQ(read_text(), "k");
    fresh_state();
}

TEST(input, queue_reset_empties_both_queues) {
    fresh_state();
    apply({down('a'), down('b')});
    key_queues_init();
    EXPECT_TRUE(drain_queue().empty());
    EXPECT_TRUE(drain_hits().empty());
    // Head and tail are put back to 30, the first place, and not merely made equal.
    EXPECT_EQ(low_memory[key_queue_head_offset], 30);
    EXPECT_EQ(low_memory[key_queue_tail_offset], 30);
    apply({down('c')});
    EXPECT_EQ(drain_queue(), (pair_list{{'c', 46}}));
    fresh_state();
}

TEST(input, start_up_records_keys_already_down_and_locks_already_on) {
    fresh_state();
    os_keyboard_state os;
    os.scroll_lock_on = true;
    os.caps_lock_on = true;
    os.left_shift_down = true;
    os.right_alt_down = true;
    keyboard_state_init(os);
    // The order is fixed by the start-up code, not by the fields set above: Caps Lock comes last
    // although it was set second.
    EXPECT_EQ(held_keys_snapshot(),
              (std::vector<int32_t>{kc::scroll_lock_on, kc::left_shift, kc::right_alt, kc::caps_lock}));
    // Scroll Lock, left Shift, Alt and Caps Lock, in that order, 0x5A together.
    EXPECT_EQ(low_memory[0x417], 0x10 | 0x02 | 0x08 | 0x40);
    EXPECT_TRUE(drain_queue().empty());
    fresh_state();
}

TEST(input, lock_sync_follows_the_operating_system_toggles) {
    fresh_state();
    os_keyboard_state os;
    os.caps_lock_on = true;
    os.num_lock_on = true;
    os.scroll_lock_on = true;
    lock_key_sync(os);
    EXPECT_TRUE(held(kc::caps_lock));
    EXPECT_TRUE(held(kc::num_lock));
    EXPECT_TRUE(held(kc::scroll_lock_on));
    // 0x10 for Scroll Lock, 0x20 for Num Lock and 0x40 for Caps Lock.
    EXPECT_EQ(low_memory[0x417], 0x70);
    // A state with the locks off has to clear them again, so the sync copies the toggles in both
    // directions and does not just add.
    os = {};
    lock_key_sync(os);
    EXPECT_TRUE(held_keys_snapshot().empty());
    EXPECT_EQ(low_memory[0x417], 0);
    EXPECT_TRUE(drain_queue().empty()) << "lock changes never queue a key";
    fresh_state();
}

TEST(input, keys_typed_on_one_thread_are_read_in_order_on_another_while_locks_change) {
    fresh_state();
    constexpr int total = 3000;
    std::atomic<bool> typing_done{false};
    // Plays the window thread: it alone adds keys while the test's own thread alone takes them.
    std::thread window([&] {
        for (int i = 0; i < total; ++i) {
            const int32_t c = 'a' + i % 26;
            key_down(c);
            key_up(c);
            // After every tenth key it waits until head and tail meet, so at most ten keys are
            // ever waiting.
            if (i % 10 == 9) {
                // Keep below the queue's 15 keys so that nothing is dropped.
                while (std::atomic_ref<uint8_t>(low_memory[key_queue_head_offset]).load() !=
                       std::atomic_ref<uint8_t>(low_memory[key_queue_tail_offset]).load())
                    std::this_thread::yield();
            }
        }
        typing_done = true;
    });
    // Changes the lock states without pause while keys are typed, so that the held-key list and
    // the status bytes are written from two threads at once.
    std::thread housekeeping([&] {
        os_keyboard_state os;
        while (!typing_done) {
            os.caps_lock_on = !os.caps_lock_on;
            os.scroll_lock_on = !os.scroll_lock_on;
            lock_key_sync(os);
        }
        // The loop may stop with a lock still on. This last sync turns the locks off, which the
        // check for an empty held-key list relies on.
        lock_key_sync(os_keyboard_state{});
    });
    std::string read;
    uint8_t c = 0, s = 0;
    // Ends once all 3000 characters have arrived, so it depends on the typing thread never
    // overfilling the queue.
    while (static_cast<int>(read.size()) < total) {
        if (key_queue_take(c, s)) {
            read += static_cast<char>(c);
            // Compares the scan code with the one for this character, which would fail if a pair
            // were made of bytes from two keys.
            EXPECT_EQ(s, key_translation_table[c][1]);
        }
    }
    // Both threads must be finished before the held keys are checked, since either could still
    // change them.
    window.join();
    housekeeping.join();
    std::string typed;
    for (int i = 0; i < total; ++i)
        typed += static_cast<char>('a' + i % 26);
    EXPECT_EQ(read, typed);
    EXPECT_TRUE(held_keys_snapshot().empty());
    fresh_state();
}

TEST(input, quick_empty_key_reads_yield_first_then_sleep_longer_and_a_key_or_a_pause_starts_over) {
    // Each row: milliseconds since the previous read returned, whether that read found a key, and the
    // sleep expected before this read.
    struct read {
        double gap_ms;
        bool found;
        uint32_t pause_ms;
    };
    // The rows without a sleep are written out by hand while the next stage takes its length from
    // the constants, so a change to key_poll_yields needs a change here too.
    std::vector<read> reads = {{0, false, 0}, {0.1, false, 0}, {0.1, false, 0}, {0.1, false, 0}};
    for (int32_t i = key_poll_yields; i < key_poll_short_sleeps_until; ++i)
        reads.push_back({0.1, false, 1});
    for (int32_t i = 0; i < 5; ++i)
        reads.push_back({0.1, false, key_poll_longest_sleep_ms});
    reads.push_back({0.1, true, key_poll_longest_sleep_ms}); // the key is found after that sleep
    reads.push_back({0.1, false, 0});                        // so the next read starts over
    reads.push_back({0.1, false, 0});
    // Just over key_poll_gap_ms since the last read, so the count of empty reads starts again and
    // no sleep is due.
    reads.push_back({key_poll_gap_ms + 0.5, false, 0}); // a read after a pause is no part of the loop
    reads.push_back({0.1, false, 0});

    key_poll_state state;
    // The clock is simulated: times are passed in as numbers and the test never sleeps.
    double now = 1000.0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        now += reads[i].gap_ms;
        EXPECT_EQ(key_poll_pause_ms(state, now), reads[i].pause_ms) << "read " << i;
        // The clock moves on by the sleep and a little for the read itself before key_poll_done
        // notes the time. The next gap is then counted from the end of this read, so the sleep is
        // not mistaken for a pause by the caller.
        now += reads[i].pause_ms + 0.01;
        key_poll_done(state, reads[i].found, now);
    }
}
