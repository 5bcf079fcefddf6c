// The keyboard end to end: chords typed through XTest into the real window, read back with the
// runtime's key reading by a test program, and compared with the key tables: every key of a PC keyboard
// plain, with Shift, with Control and with Alt, the keypad with Num Lock off and on, and held keys.
#include "probe.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zantrel::probe;

namespace {

const std::string program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/keys_program";

// One typed key as the design writes it: (character, scan code). {-1, -1} when nothing is queued; a
// skipped cell is a built-in shortcut (Alt+Enter, Alt+F4) that never reaches the queue.
struct pair {
    int character;
    int scan;
};
constexpr pair none{-1, -1};
constexpr pair skip{-2, -2};
constexpr pair ext(int scan) {
    return {0, scan};
}

std::string text_of(pair p) {
    if (p.character == -1) return "nothing";
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", p.character, p.scan);
    return text;
}

// What the program logged: typed keys with their key text, key-hit entries, status bytes.
struct typed_key {
    std::string text; // key text bytes in hex, as key reading returned them
    int scan;         // the queue slot's scan code
};
struct program_log {
    std::vector<typed_key> typed;
    std::vector<int> hits;       // key-hit codes, presses positive, releases negative
    std::vector<int> status_417; // every value the status byte 0x417 took, in order
    std::vector<int> status_418;
};

// The expected key text of a pair: one byte for a character (or a 0 with scan 0), else 0 and the scan.
std::string expected_text(pair p) {
    char text[8];
    if (p.character != 0 || p.scan == 0)
        std::snprintf(text, sizeof text, "%02X", p.character);
    else
        std::snprintf(text, sizeof text, "00%02X", p.scan);
    return text;
}

std::string describe(const std::vector<typed_key>& keys) {
    if (keys.empty()) return "nothing";
    std::string text;
    for (const auto& k : keys) {
        const int first = std::stoi(k.text.substr(0, 2), nullptr, 16);
        char item[32];
        std::snprintf(item, sizeof item, "%s(%d, %d)", text.empty() ? "" : " ", first, k.scan);
        text += item;
    }
    return text;
}

// A running keys_program and its log.
class keys_run {
  public:
    explicit keys_run(display& d) : d_(d) {
        log_path_ = "/tmp/keys_e2e_" + std::to_string(getpid()) + ".log";
        std::remove(log_path_.c_str());
        // Every window shown from now on is reported, so a test can type the moment the window shows.
        while (next_mapped_window(d_, 0)) {
        }
        watch_new_windows(d_);
        spawn_options options;
        options.arguments = {log_path_};
        child_ = spawn(program, options);
    }
    ~keys_run() {
        if (child_.pid > 0) kill_child(child_);
        std::remove(log_path_.c_str());
    }

    // Waits for the window and gives it the keyboard; false when it did not appear.
    bool ready() {
        const auto w = find_window(d_, "Keys", scaled_ms(20000));
        if (!w) return false;
        window_ = *w;
        focus(d_, window_);
        // The first status line shows that the program reads its keys.
        return wait_for([](const program_log& log) { return !log.status_417.empty(); });
    }

    // Everything logged since the start, up to the last complete pass.
    program_log log() {
        std::ifstream in(log_path_);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        const size_t end = all.rfind("e\n");
        program_log log;
        if (end == std::string::npos) return log;
        std::istringstream lines(all.substr(0, end));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "t") {
                typed_key k;
                std::string scan;
                fields >> k.text >> scan;
                k.scan = std::stoi(scan, nullptr, 16);
                log.typed.push_back(k);
            } else if (kind == "h") {
                int code = 0;
                fields >> code;
                log.hits.push_back(code);
            } else if (kind == "s") {
                std::string a, b;
                fields >> a >> b;
                log.status_417.push_back(std::stoi(a, nullptr, 16));
                log.status_418.push_back(std::stoi(b, nullptr, 16));
            }
        }
        return log;
    }

    template <typename condition> bool wait_for(condition done, int timeout_ms = 5000) {
        const double end = now_ms() + scaled_ms(timeout_ms);
        do {
            if (done(log())) return true;
            pause_ms(2);
        } while (now_ms() < end);
        return done(log());
    }

    // Types the chord (modifiers held in order around the key) and returns the keys it queued, once
    // every key of it has been released in the key-hit queue.
    std::optional<std::vector<typed_key>> chord(const std::vector<std::string>& modifiers,
                                                const std::string& key) {
        const program_log before = log();
        if (!key_chord(d_, modifiers, key)) return std::nullopt;
        const size_t keys = modifiers.size() + 1;
        auto released = [&](const program_log& now) {
            size_t releases = 0;
            for (size_t i = before.hits.size(); i < now.hits.size(); ++i)
                releases += now.hits[i] < 0;
            return releases >= keys;
        };
        if (!wait_for(released)) return std::nullopt;
        const program_log after = log();
        return std::vector<typed_key>(after.typed.begin() + std::ptrdiff_t(before.typed.size()),
                                      after.typed.end());
    }

    // Sets Num Lock or Caps Lock (status bit 0x20 or 0x40 of byte 0x417) on or off, as a person would.
    bool set_lock(const std::string& key, int bit, bool on) {
        auto is = [&](const program_log& l) {
            return !l.status_417.empty() && ((l.status_417.back() & bit) != 0) == on;
        };
        if (is(log())) return true;
        key_tap(d_, key);
        return wait_for(is);
    }

    display& probe_display() { return d_; }

  private:
    display& d_;
    std::string log_path_;
    child_process child_;
    window_id window_ = 0;
};

// A key and what the tables give it plain, with Shift, with Control and with Alt.
struct key_row {
    std::string key; // X keysym name
    pair plain, shift, control, alt;
};

std::vector<key_row> main_keyboard_rows() {
    std::vector<key_row> rows;
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    const int letter_scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < 26; ++i) {
        const int scan = letter_scans[i];
        rows.push_back({std::string(1, letters[i]),
                        {letters[i], scan},
                        {letters[i] - 32, scan},
                        {i + 1, scan},
                        ext(scan)});
    }
    struct punctuation {
        const char* key;
        char plain, shifted;
        int scan;
        pair control;
        int alt_scan;
    };
    const punctuation keys[] = {
        {"1", '1', '!', 2, none, 0x78},
        {"2", '2', '@', 3, ext(3), 0x79},
        {"3", '3', '#', 4, none, 0x7A},
        {"4", '4', '$', 5, none, 0x7B},
        {"5", '5', '%', 6, none, 0x7C},
        {"6", '6', '^', 7, {30, 7}, 0x7D},
        {"7", '7', '&', 8, none, 0x7E},
        {"8", '8', '*', 9, none, 0x7F},
        {"9", '9', '(', 10, none, 0x80},
        {"0", '0', ')', 11, none, 0x81},
        {"minus", '-', '_', 12, {31, 12}, 0x82},
        {"equal", '=', '+', 13, none, 0x83},
        {"bracketleft", '[', '{', 26, {27, 26}, 0x1A},
        {"bracketright", ']', '}', 27, {29, 27}, 0x1B},
        {"semicolon", ';', ':', 39, none, 0x27},
        {"apostrophe", '\'', '"', 40, none, 0x28},
        {"grave", '`', '~', 41, none, 0x29},
        {"backslash", '\\', '|', 43, {28, 43}, 0x2B},
        {"comma", ',', '<', 51, none, 0x33},
        {"period", '.', '>', 52, none, 0x34},
        {"slash", '/', '?', 53, none, 0x35},
    };
    for (const auto& k : keys)
        rows.push_back({k.key, {k.plain, k.scan}, {k.shifted, k.scan}, k.control, ext(k.alt_scan)});
    rows.push_back({"BackSpace", {8, 14}, {8, 14}, {127, 14}, ext(14)});
    rows.push_back({"Tab", {9, 15}, ext(15), ext(0x94), none});
    rows.push_back({"Return", {13, 28}, {13, 28}, {10, 28}, skip});
    rows.push_back({"Escape", {27, 1}, {27, 1}, {27, 1}, none});
    rows.push_back({"space", {32, 57}, {32, 57}, {32, 57}, none});
    for (int n = 1; n <= 10; ++n) {
        const int scan = 58 + n;
        rows.push_back({"F" + std::to_string(n), ext(scan), ext(scan + 25), ext(scan + 35),
                        n == 4 ? skip : ext(scan + 45)});
    }
    rows.push_back({"F11", ext(0x85), ext(0x85), ext(0x89), ext(0x8B)});
    rows.push_back({"F12", ext(0x86), ext(0x86), ext(0x8A), ext(0x8C)});
    struct navigation {
        const char* key;
        int scan, control, alt;
    };
    const navigation navs[] = {
        {"Home", 71, 0x77, 0x97},   {"Up", 72, 0x8D, 0x98},    {"Prior", 73, 0x84, 0x99},
        {"Left", 75, 0x73, 0x9B},   {"Right", 77, 0x74, 0x9D}, {"End", 79, 0x75, 0x9F},
        {"Down", 80, 0x91, 0xA0},   {"Next", 81, 0x76, 0xA1},  {"Insert", 82, 0x92, 0xA2},
        {"Delete", 83, 0x93, 0xA3},
    };
    for (const auto& n : navs)
        rows.push_back({n.key, ext(n.scan), ext(n.scan), ext(n.control), ext(n.alt)});
    return rows;
}

// The keypad keys, named by their keysym with Num Lock off (the one X's key map finds only on the keypad).
// X's keypad gives the navigation key with Num Lock off and the digit with Num Lock on; Shift picks the
// navigation key in both cases (as it does on the PC keyboards the tables were made for).
std::vector<key_row> keypad_rows_num_lock_off() {
    return {
        {"KP_Home", ext(71), ext(71), ext(0x77), ext(0x97)},
        {"KP_Up", ext(72), ext(72), ext(0x8D), ext(0x98)},
        {"KP_Prior", ext(73), ext(73), ext(0x84), ext(0x99)},
        {"KP_Left", ext(75), ext(75), ext(0x73), ext(0x9B)},
        {"KP_Begin", ext(76), ext(76), ext(76), ext(76)}, // no record of its own: always (0, 76)
        {"KP_Right", ext(77), ext(77), ext(0x74), ext(0x9D)},
        {"KP_End", ext(79), ext(79), ext(0x75), ext(0x9F)},
        {"KP_Down", ext(80), ext(80), ext(0x91), ext(0xA0)},
        {"KP_Next", ext(81), ext(81), ext(0x76), ext(0xA1)},
        {"KP_Insert", ext(82), ext(82), ext(0x92), ext(0xA2)},
        {"KP_Delete", ext(83), ext(83), ext(0x93), ext(0xA3)},
        {"KP_Divide", {'/', 53}, {'/', 53}, none, ext(0x35)},
        {"KP_Multiply", {'*', 9}, {'*', 9}, none, ext(0x7F)},
        {"KP_Subtract", {'-', 12}, {'-', 12}, {31, 12}, ext(0x82)},
        {"KP_Add", {'+', 13}, {'+', 13}, none, ext(0x83)},
        {"KP_Enter", {13, 28}, {13, 28}, {10, 28}, skip},
    };
}

// With Num Lock on the digit keys type the main keyboard's digits, with their Control and Alt values.
std::vector<key_row> keypad_rows_num_lock_on() {
    return {
        {"KP_Home", {'7', 8}, ext(71), none, ext(0x7E)},
        {"KP_Up", {'8', 9}, ext(72), none, ext(0x7F)},
        {"KP_Prior", {'9', 10}, ext(73), none, ext(0x80)},
        {"KP_Left", {'4', 5}, ext(75), none, ext(0x7B)},
        {"KP_Begin", {'5', 6}, ext(76), none, ext(0x7C)},
        {"KP_Right", {'6', 7}, ext(77), {30, 7}, ext(0x7D)},
        {"KP_End", {'1', 2}, ext(79), none, ext(0x78)},
        {"KP_Down", {'2', 3}, ext(80), ext(3), ext(0x79)},
        {"KP_Next", {'3', 4}, ext(81), none, ext(0x7A)},
        {"KP_Insert", {'0', 11}, ext(82), none, ext(0x81)},
        {"KP_Delete", {'.', 52}, ext(83), none, ext(0x34)},
        {"KP_Divide", {'/', 53}, {'/', 53}, none, ext(0x35)},
        {"KP_Enter", {13, 28}, {13, 28}, {10, 28}, skip},
    };
}

// Types every cell of the rows and returns one line per cell that did not give the table's value.
std::string type_rows(keys_run& run, const std::vector<key_row>& rows) {
    const struct {
        const char* name;
        std::vector<std::string> modifiers;
        pair key_row::*expected;
    } columns[] = {
        {"", {}, &key_row::plain},
        {"Shift+", {"Shift_L"}, &key_row::shift},
        {"Control+", {"Control_L"}, &key_row::control},
        {"Alt+", {"Alt_L"}, &key_row::alt},
    };
    std::string wrong;
    for (const auto& row : rows)
        for (const auto& column : columns) {
            const pair want = row.*column.expected;
            if (want.character == skip.character) continue;
            const auto got = run.chord(column.modifiers, row.key);
            std::vector<typed_key> expected;
            if (want.character != none.character) expected.push_back({expected_text(want), want.scan});
            const bool same = got && got->size() == expected.size() &&
                              (expected.empty() ||
                               ((*got)[0].text == expected[0].text && (*got)[0].scan == expected[0].scan));
            if (!same)
                wrong += std::string(column.name) + row.key + ": got " +
                         (got ? describe(*got) : std::string("no release seen")) + ", table " +
                         text_of(want) + "\n";
        }
    return wrong;
}

class keys : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d.connected()) GTEST_SKIP() << "no X display";
    }
    display d;
};

} // namespace

TEST_F(keys, every_key_of_the_main_keyboard_gives_the_tables_value_plain_and_with_shift_control_and_alt) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.set_lock("Num_Lock", 0x20, false));
    ASSERT_TRUE(run.set_lock("Caps_Lock", 0x40, false));
    EXPECT_EQ(type_rows(run, main_keyboard_rows()), "");
}

TEST_F(keys, the_keypad_gives_the_tables_value_with_num_lock_off_and_on) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.set_lock("Num_Lock", 0x20, false));
    EXPECT_EQ(type_rows(run, keypad_rows_num_lock_off()), "");
    ASSERT_TRUE(run.set_lock("Num_Lock", 0x20, true));
    EXPECT_EQ(type_rows(run, keypad_rows_num_lock_on()), "");
    ASSERT_TRUE(run.set_lock("Num_Lock", 0x20, false));
}

TEST_F(keys, chords_of_two_modifiers_right_hand_modifiers_and_caps_lock_give_the_tables_value) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.set_lock("Num_Lock", 0x20, false));
    ASSERT_TRUE(run.set_lock("Caps_Lock", 0x40, false));
    const struct {
        std::vector<std::string> modifiers;
        std::string key;
        pair want;
    } chords[] = {
        {{"Control_L", "Shift_L"}, "2", ext(3)},       // Control+@
        {{"Control_L", "Shift_L"}, "6", {30, 7}},      // Control+^
        {{"Control_L", "Shift_L"}, "minus", {31, 12}}, // Control+_
        {{"Control_L", "Shift_L"}, "grave", none},     // Control+~
        {{"Control_L", "Shift_L"}, "a", {1, 30}},
        {{"Control_L", "Shift_L"}, "Tab", ext(0x94)},
        {{"Control_L", "Alt_L"}, "a", ext(30)}, // Alt wins
        {{"Shift_R"}, "a", {'A', 30}},
        {{"Control_R"}, "a", {1, 30}},
        {{"Alt_R"}, "a", ext(30)},
        {{"Control_R"}, "Return", {10, 28}},
    };
    std::string wrong;
    for (const auto& c : chords) {
        const auto got = run.chord(c.modifiers, c.key);
        std::vector<typed_key> expected;
        if (c.want.character != none.character) expected.push_back({expected_text(c.want), c.want.scan});
        if (!got || got->size() != expected.size() ||
            (!expected.empty() &&
             ((*got)[0].text != expected[0].text || (*got)[0].scan != expected[0].scan))) {
            std::string name;
            for (const auto& m : c.modifiers)
                name += m + "+";
            wrong += name + c.key + ": got " + (got ? describe(*got) : std::string("no release seen")) +
                     ", table " + text_of(c.want) + "\n";
        }
    }
    EXPECT_EQ(wrong, "");

    // Caps Lock makes letters capitals and leaves the other keys alone; Shift makes them small again.
    ASSERT_TRUE(run.set_lock("Caps_Lock", 0x40, true));
    const key_row caps[] = {
        {"a", {'A', 30}, {'a', 30}, {1, 30}, ext(30)},
        {"1", {'1', 2}, {'!', 2}, none, ext(0x78)},
    };
    EXPECT_EQ(type_rows(run, {std::begin(caps), std::end(caps)}), "");
    ASSERT_TRUE(run.set_lock("Caps_Lock", 0x40, false));
}

TEST_F(keys, a_held_insert_toggles_insert_mode_once_per_press_and_repeats_only_as_presses) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    constexpr int insert = 0x5200;
    // Held for different times, so that the number of repeats is odd for some and even for others.
    const int holds_ms[] = {200, 240, 280, 320};
    bool mode = (run.log().status_417.back() & 0x80) != 0;
    for (int hold : holds_ms) {
        SCOPED_TRACE("held " + std::to_string(hold) + " ms");
        const program_log before = run.log();
        ASSERT_TRUE(key_auto_repeat(run.probe_display(), "Insert", hold));
        ASSERT_TRUE(run.wait_for([&](const program_log& l) {
            return !l.hits.empty() && l.hits.size() > before.hits.size() && l.hits.back() == -insert;
        }));
        const program_log after = run.log();
        // The key-hit queue saw presses only, then one release.
        const std::vector<int> hits(after.hits.begin() + std::ptrdiff_t(before.hits.size()),
                                    after.hits.end());
        ASSERT_GE(hits.size(), 3u) << "no auto-repeat came";
        for (size_t i = 0; i + 1 < hits.size(); ++i)
            ASSERT_EQ(hits[i], insert) << "entry " << i;
        EXPECT_EQ(hits.back(), -insert);
        // The presses were typed (as many as the program read before the queue's 15 places filled).
        const size_t typed = after.typed.size() - before.typed.size();
        EXPECT_GE(typed, 2u);
        EXPECT_LE(typed, hits.size() - 1);
        // Insert mode changed once; the Insert-held bit went up once and down once.
        mode = !mode;
        EXPECT_EQ((after.status_417.back() & 0x80) != 0, mode);
        int mode_changes = 0, held_changes = 0;
        for (size_t i = before.status_417.size(); i < after.status_417.size(); ++i) {
            mode_changes += ((after.status_417[i] ^ after.status_417[i - 1]) & 0x80) != 0;
            held_changes += ((after.status_418[i] ^ after.status_418[i - 1]) & 0x80) != 0;
        }
        EXPECT_EQ(mode_changes, 1);
        EXPECT_EQ(held_changes, 2);
    }
}

TEST_F(keys, a_held_letter_repeats_as_presses_and_is_released_once) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    const program_log before = run.log();
    ASSERT_TRUE(key_auto_repeat(d, "x", 150));
    ASSERT_TRUE(run.wait_for(
        [&](const program_log& l) { return l.hits.size() > before.hits.size() && l.hits.back() == -'x'; }));
    const program_log after = run.log();
    const std::vector<int> hits(after.hits.begin() + std::ptrdiff_t(before.hits.size()), after.hits.end());
    ASSERT_GE(hits.size(), 3u);
    for (size_t i = 0; i + 1 < hits.size(); ++i)
        ASSERT_EQ(hits[i], 'x') << "entry " << i;
    for (size_t i = before.typed.size(); i < after.typed.size(); ++i)
        EXPECT_EQ(after.typed[i].text, "78");
    EXPECT_GE(after.typed.size() - before.typed.size(), 2u);
}

TEST_F(keys, a_key_is_let_go_as_the_key_it_was_pressed_as_when_shift_goes_up_first) {
    keys_run run(d);
    ASSERT_TRUE(run.ready());
    const program_log before = run.log();
    ASSERT_TRUE(key_press(d, "Shift_L"));
    ASSERT_TRUE(key_press(d, "a"));
    ASSERT_TRUE(key_release(d, "Shift_L"));
    ASSERT_TRUE(key_release(d, "a"));
    ASSERT_TRUE(run.wait_for([&](const program_log& l) { return l.hits.size() >= before.hits.size() + 4; }));
    const program_log after = run.log();
    const std::vector<int> hits(after.hits.begin() + std::ptrdiff_t(before.hits.size()), after.hits.end());
    // "A" went down, so "A" comes up: nothing stays held.
    EXPECT_EQ(hits, (std::vector<int>{100304, 'A', -100304, -'A'}));
}

TEST_F(keys, keys_typed_from_the_moment_the_window_shows_are_all_seen) {
    keys_run run(d);
    // The window's first moments: it is made, then its key events start being read. Keys typed all
    // through them must all arrive: every press and release is in the key-hit queue.
    const auto shown = next_mapped_window(d, scaled_ms(20000));
    ASSERT_TRUE(shown.has_value());
    focus(d, shown->id);
    int taps = 0;
    for (const double end = now_ms() + 300; now_ms() < end; ++taps) {
        key_press(d, "q");
        key_release(d, "q");
        pause_ms(1);
    }
    ASSERT_TRUE(run.ready());
    auto count = [](const program_log& l, int code) {
        return int(std::count(l.hits.begin(), l.hits.end(), code));
    };
    run.wait_for([&](const program_log& l) { return count(l, -'q') >= taps; });
    const program_log log = run.log();
    EXPECT_EQ(count(log, 'q'), taps);
    EXPECT_EQ(count(log, -'q'), taps);
    for (const auto& k : log.typed)
        EXPECT_EQ(k.text, "71");
}
