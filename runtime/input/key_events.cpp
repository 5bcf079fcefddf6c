// Module input (floor 6) -- the keyboard as the program sees it.
//   Owns:  key codes, the translation table, held keys, the key-hit and typed-key queues, the shortcuts
//          (Pause, Control+Break, Alt+F4, Alt+Enter) and reading a key as text.
//   Runs:  events arrive on the window thread, lock-key sync on the housekeeping thread, reading on the
//          program thread; the state they share sits behind one mutex, requests go out as atomics in core.
//   Touches: text and below; never display (full-frame and full-screen requests live in core).
//
// Key events: the held-key list, key-hit queue, scan-code buffer and status bytes behind one mutex
// (the window and housekeeping threads both change them), plus the shortcuts and the translation of a
// key into the (character, scan) pair that goes to the typed-key queue.
#include "input/key_events.h"

#include "core/flags.h"
#include "core/low_memory.h"
#include "core/presentation_requests.h"
#include "core/production_requests.h"
#include "input/key_codes.h"
#include "input/key_queue.h"
#include "input/key_translation.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace zantrel {

// Turns key presses and releases into a held-key list, hit queue, scan-code buffer, status bytes
// and typed characters. A press enters the held list first, then may be consumed by a shortcut;
// otherwise it goes to the hit queue and is translated using the modifiers held at that moment.
// The public functions that touch this state take state_mutex, and the helpers they call assume it
// is already locked, so a helper must not call back into a public function that locks.
std::atomic<int32_t> exit_requests_taken_over{0};

namespace {

namespace kc = key_code;

//----------------------------------------------------------------------------------------------------
// Shared key state, behind state_mutex
//----------------------------------------------------------------------------------------------------
std::mutex state_mutex;
// In order of pressing and without duplicates, which hold_locked ensures. It also carries states
// such as Num Lock being on, not just keys that are physically down.
std::vector<int32_t> held_keys;
std::array<key_hit, key_hit_capacity> hit_queue;
// Next slot to write. Equal to hit_read when the queue is empty, so one slot stays unused and the
// queue holds at most key_hit_capacity - 1 entries.
int32_t hit_write = 0;
int32_t hit_read = 0;
std::array<uint8_t, 256> scan_buffer;
// Number of valid bytes at the front of scan_buffer, oldest first.
int32_t scan_count = 0;

constexpr int32_t status_offset_1 = 0x417;
constexpr int32_t status_offset_2 = 0x418;
constexpr int32_t status_offset_3 = 0x496;

// The helpers below expect state_mutex to be held.

bool held(int32_t code) {
    return std::find(held_keys.begin(), held_keys.end(), code) != held_keys.end();
}

// Auto-repeat calls this again for a key already in the list; ignoring the repeat lets a single
// release remove the key completely.
void hold_locked(int32_t code) {
    if (held(code)) return;
    if (held_keys.size() == held_keys.capacity()) held_keys.reserve(held_keys.size() + 1);
    held_keys.push_back(code);
}

void release_locked(int32_t code) {
    const auto it = std::find(held_keys.begin(), held_keys.end(), code);
    if (it != held_keys.end()) held_keys.erase(it);
}

void toggle_locked(int32_t code) {
    if (held(code))
        release_locked(code);
    else
        hold_locked(code);
}

bool shift_held() {
    return held(kc::left_shift) || held(kc::right_shift);
}
bool control_held() {
    return held(kc::left_control) || held(kc::right_control);
}
bool alt_held() {
    return held(kc::left_alt) || held(kc::right_alt);
}

// Rebuilds all three bytes from the held list, so a change to that list shows in them only after
// this runs. Left Shift held with Caps Lock on and nothing else gives 0x02 | 0x40 = 0x42 in the
// first byte.
void refresh_locked() {
    auto bit = [](bool on, int n) { return static_cast<uint8_t>(on ? 1u << n : 0u); };
    low_memory[status_offset_1] = bit(held(kc::right_shift), 0) | bit(held(kc::left_shift), 1) |
                                  bit(control_held(), 2) | bit(alt_held(), 3) |
                                  bit(held(kc::scroll_lock_on), 4) | bit(held(kc::num_lock), 5) |
                                  bit(held(kc::caps_lock), 6) | bit(held(kc::insert_mode_on), 7);
    low_memory[status_offset_2] = bit(held(kc::left_control), 0) | bit(held(kc::left_alt), 1) |
                                  bit(held(kc::sys_req), 2) | bit(held(kc::pause), 3) |
                                  bit(held(kc::scroll_lock), 4) | bit(held(kc::insert), 7);
    // Bit 4 of this byte is set whatever is held.
    low_memory[status_offset_3] = bit(held(kc::right_control), 0) | bit(held(kc::right_alt), 1) | 0x10;
}

// Auto-repeat keeps sending the same make code; the buffer records it once.
void append_scan(int32_t scan) {
    const auto byte = static_cast<uint8_t>(scan);
    // Compares with the newest byte only: 42, 42 is stored once, but 42, 170, 42 is stored in full
    // because the release code separates the presses.
    if (scan_count > 0 && scan_buffer[scan_count - 1] == byte) return;
    if (scan_count == static_cast<int32_t>(scan_buffer.size())) {
        // When full, the oldest byte is dropped by shifting the rest down, which keeps the newest
        // at the end for the repeat test above.
        std::copy(scan_buffer.begin() + 1, scan_buffer.end(), scan_buffer.begin());
        --scan_count;
    }
    scan_buffer[scan_count++] = byte;
}

//----------------------------------------------------------------------------------------------------
// The key-hit queue and the scan-code buffer
//----------------------------------------------------------------------------------------------------
bool is_keypad_numlock(int32_t code) {
    return code >= kc::keypad_numlock_first && code <= kc::keypad_numlock_last;
}
bool is_keypad_plain(int32_t code) {
    return code >= kc::keypad_plain_first && code <= kc::keypad_plain_last;
}

// Translation record of an extended or keypad code; -1 when the code has none.
int32_t record_of(int32_t code) {
    // F1 is 0x3B00, so it uses extended_record_base + 59. Both keypad ranges map to the same
    // records: 100263 and 200007 each give keypad_record_base + 7, and the choice between their
    // values is made later from the code.
    if (code >= 256 && code <= 65535) return extended_record_base + code / 256;
    if (is_keypad_numlock(code)) return keypad_record_base + (code - kc::keypad_numlock_first);
    if (is_keypad_plain(code)) return keypad_record_base + (code - kc::keypad_plain_first);
    return -1;
}

// What the key-hit queue stores for a press of `code`: keypad keys as the key they stand for.
key_hit hit_entry(int32_t code) {
    // Both tables are indexed by the distance from the first code of the range, and the 1 marks
    // the entry as coming from the keypad. Code 100271 becomes {13, 1}; code 200007 becomes
    // {0x4700, 1}, the Home key.
    constexpr int32_t numlock_chars[16] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 46, 47, 42, 45, 43, 13};
    constexpr int32_t plain_keys[11] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                        0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
    if (is_keypad_numlock(code)) return {numlock_chars[code - kc::keypad_numlock_first], 1};
    if (is_keypad_plain(code)) return {plain_keys[code - kc::keypad_plain_first], 1};
    return {code, 0};
}

void store_hit(key_hit entry) {
    const int32_t next = (hit_write + 1) % key_hit_capacity;
    // A full queue gives up its oldest unread entry to make room, so the latest presses and
    // releases survive.
    if (next == hit_read) hit_read = (hit_read + 1) % key_hit_capacity;
    hit_queue[hit_write] = entry;
    hit_write = next;
}

// Scan code of a modifier or lock key; 0 for codes that have none.
int32_t modifier_scan(int32_t code) {
    switch (code) {
    case kc::left_shift:
        return 42;
    case kc::right_shift:
        return 54;
    case kc::left_alt:
    case kc::right_alt:
        return 56;
    case kc::left_control:
    case kc::right_control:
        return 29;
    case kc::num_lock:
        return 69;
    case kc::caps_lock:
        return 58;
    case kc::scroll_lock:
        return 70;
    default:
        return 0;
    }
}

//----------------------------------------------------------------------------------------------------
// The typed-key queue: translating a press
//----------------------------------------------------------------------------------------------------
void queue_value(int32_t value, int32_t record_scan) {
    if (value == 0) return;
    if (value & 0xFF00)
        key_queue_put(0, static_cast<uint8_t>(value / 256));
    else
        key_queue_put(static_cast<uint8_t>(value), static_cast<uint8_t>(record_scan));
}

void queue_character(int32_t c) {
    const auto& record = key_translation_table[c];
    const int32_t scan = record[1];
    // No key on the record produces this character, so it is queued as it stands, without modifier
    // translation or an entry in the scan buffer.
    if (scan == 0) {
        key_queue_put(static_cast<uint8_t>(c), 0);
        return;
    }
    append_scan(scan);
    // When several modifiers are held, Alt wins over Control and Control over Shift;
    // queue_extended keeps the same order.
    const int32_t state = alt_held()       ? state_alt
                          : control_held() ? state_control
                          : shift_held()   ? state_shift
                                           : state_normal;
    queue_value(translation_value(record, state), scan);
}

void queue_extended(int32_t code, int32_t record_index, bool insert_was_held) {
    const auto& record = key_translation_table[record_index];
    // Without a normal value the scan code is taken from the code itself, and the scan buffer is
    // left alone. key_up_locked tests the same value, so the release is left out too.
    if (translation_value(record, state_normal) == 0) {
        key_queue_put(0, static_cast<uint8_t>(code / 256));
        return;
    }
    append_scan(record[1]);
    // Insert mode flips on a fresh press without modifiers. insert_was_held filters out
    // auto-repeat, which would otherwise flip the mode back and forth while the key is down.
    if (code == kc::insert && !insert_was_held && !alt_held() && !control_held() && !shift_held()) {
        toggle_locked(kc::insert_mode_on);
        refresh_locked();
    }
    int32_t state = shift_held() ? state_shift : state_normal;
    // Covers keypad 0 to 9 and the period, 100256 to 100266. The operators and Enter above them
    // keep the normal or shifted state.
    if (code >= kc::keypad_numlock_first && code <= kc::keypad_numlock_first + 10)
        state = shift_held() ? state_num_lock_shift : state_num_lock;
    // Control and then Alt overwrite the state chosen so far, so the order of these two lines
    // gives Alt priority.
    if (control_held()) state = state_control;
    if (alt_held()) state = state_alt;
    queue_value(translation_value(record, state), record[1]);
}

//----------------------------------------------------------------------------------------------------
// Presses and releases, with the shortcuts
//----------------------------------------------------------------------------------------------------
void key_down_locked(int32_t code) {
    // A release is stored in the hit queue as the negated code, and 0 has no distinct negative, so
    // character 0 travels as zero_char.
    if (code == 0) code = kc::zero_char;
    // Both flags must be read before hold_locked adds the code; afterwards a first press would
    // look like a repeat.
    const bool insert_was_held = held(kc::insert);
    const bool scroll_was_held = held(kc::scroll_lock);
    hold_locked(code);

    // The code is already in the held list here, but returning early keeps the press out of the
    // hit and typed-key queues. Bit 2 of close_requests stands for this shortcut and bit 1 for
    // Alt+F4, so whoever took over exit requests can tell them apart.
    if (code == kc::break_key || ((code == kc::scroll_lock || code == kc::control_stop) && control_held())) {
        if (exit_requests_taken_over.load())
            close_requests.fetch_or(2);
        else
            exit_requested.store(1);
        return;
    }
    if (code == kc::f4 && alt_held()) {
        if (exit_requests_taken_over.load())
            close_requests.fetch_or(1);
        else
            exit_requested.store(1);
        return;
    }
    if (code == kc::pause || (code == kc::num_lock && control_held())) {
        paused.fetch_or(1);
        event_pending.store(1);
        return;
    }
    // The first other key pressed during a pause ends it and is swallowed. The test follows the
    // Pause check, so auto-repeat of Pause itself does not resume the program. Only the lowest bit
    // is cleared; other bits of paused stay as they are.
    if (paused.load() & 1) {
        paused.fetch_and(static_cast<uint8_t>(~1u));
        return;
    }
    if (code == 13 && alt_held()) {
        const fullscreen_step step = fullscreen_cycle_step(fullscreen_request.load(), fullscreen_mode.load(),
                                                           fullscreen_smooth.load());
        // The smooth setting is stored before the request, so a thread that loads the new request
        // and then the setting does not get the older setting.
        fullscreen_smooth.store(step.smooth);
        fullscreen_request.store(step.request);
        force_full_frame.store(1);
        return;
    }

    store_hit(hit_entry(code));

    // The hit queue needed the substitute code, but the translation table is indexed by the real
    // character, so the code goes back to 0 now.
    if (code == kc::zero_char) code = 0;
    if (code <= 255) {
        queue_character(code);
        return;
    }
    const int32_t record = record_of(code);
    if (record >= 0) {
        queue_extended(code, record, insert_was_held);
        return;
    }
    // What remains are modifiers, lock keys and codes without a record. They add no typed
    // character, but modifiers change the status bytes, hence the refresh.
    if (const int32_t scan = modifier_scan(code)) append_scan(scan);
    refresh_locked();
    // Toggles on the first press only; a repeat finds scroll_was_held set. The second refresh is
    // needed because the first ran before the toggle.
    if (code == kc::scroll_lock && !scroll_was_held && !control_held()) {
        toggle_locked(kc::scroll_lock_on);
        refresh_locked();
    }
}

void key_up_locked(int32_t code) {
    if (code == 0) code = kc::zero_char;
    release_locked(code);
    const key_hit press = hit_entry(code);
    // Releasing character 97 queues {-97, 0}; releasing keypad 5 with Num Lock on, code 100261,
    // queues {-53, 1}. The keypad flag matches that of the press.
    store_hit({-press.code, press.keypad});

    if (code <= 255) {
        const auto& record = key_translation_table[code];
        // The release scan code is the press code plus 128, as in the other branches; Left Shift,
        // for example, gives 42 and then 170.
        if (translation_value(record, state_normal) != 0) append_scan(record[1] + 128);
        return;
    }
    const int32_t record = record_of(code);
    if (record >= 0) {
        const auto& r = key_translation_table[record];
        if (translation_value(r, state_normal) != 0) append_scan(r[1] + 128);
        // Clears the bit for a held Insert key in the second status byte. Insert mode has its own
        // entry in the held list and is unaffected.
        if (code == kc::insert) refresh_locked();
        return;
    }
    if (const int32_t scan = modifier_scan(code)) {
        append_scan(scan + 128);
        refresh_locked();
    }
}

} // namespace

//----------------------------------------------------------------------------------------------------
// Entry points from the window layer and the housekeeping thread
//----------------------------------------------------------------------------------------------------
void key_down(int32_t code) {
    std::lock_guard lock(state_mutex);
    key_down_locked(code);
}

void key_up(int32_t code) {
    std::lock_guard lock(state_mutex);
    key_up_locked(code);
}

// A main key also counts as down while its keypad twin is held, but not the other way round.
// Asking for 53, the digit 5, also looks for 100256 + 5 = 100261, while asking for 100261 looks
// for that code alone.
int32_t is_key_down(int32_t code) {
    std::lock_guard lock(state_mutex);
    if (held(code)) return 1;
    int32_t twin = 0;
    if (code == 13)
        twin = kc::keypad_enter;
    else if (code == 42)
        twin = kc::keypad_multiply;
    else if (code == 43)
        twin = kc::keypad_plus;
    else if (code == 45)
        twin = kc::keypad_minus;
    else if (code == 46)
        twin = kc::keypad_period;
    else if (code == 47)
        twin = kc::keypad_divide;
    else if (code >= 48 && code <= 57)
        twin = kc::keypad_numlock_first + (code - 48);
    else if (code >= 256 && code <= 65535) {
        // Left is 0x4B00, scan 75, so index 4 gives 4 and the twin is 200004. The -1 entries,
        // scans 74 and 78, have no twin in this range.
        constexpr int32_t plain_by_scan[13] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, 10}; // scans 71..83
        const int32_t scan = code / 256;
        if (scan >= 71 && scan <= 83 && plain_by_scan[scan - 71] >= 0)
            twin = kc::keypad_plain_first + plain_by_scan[scan - 71];
    }
    return twin != 0 && held(twin) ? 1 : 0;
}

// Changes the held list alone: no queue entry, no scan code and no status bytes. A caller that
// needs the status bytes to follow calls keyboard_refresh afterwards; the same holds for
// release_key.
void hold_key(int32_t code) {
    std::lock_guard lock(state_mutex);
    hold_locked(code);
}

void release_key(int32_t code) {
    std::lock_guard lock(state_mutex);
    release_locked(code);
}

void keyboard_refresh() {
    std::lock_guard lock(state_mutex);
    refresh_locked();
}

// Takes no lock itself, because key_down and key_up lock state_mutex, which is not recursive.
void char_key_event(uint8_t k, bool control, bool shift, bool down) {
    int32_t code = k;
    if (control) {
        // With Control down, character 10 is treated as Enter, and codes 1 to 26 are turned back
        // into letters: 3 becomes 99 (c), or 67 (C) with Shift. The control character is then
        // derived again from the held Control key during translation.
        if (code == 10)
            code = 13;
        else if (code >= 1 && code <= 26)
            code += shift ? 64 : 96;
    }
    if (code == 127) code = kc::del;
    if (down)
        key_down(code);
    else
        key_up(code);
}

int32_t special_key_code(int special) {
    // Function keys 1 to 10 have consecutive scan codes, so 10 gives 0x3B00 + 0x900 = 0x4400. F11
    // and F12 lie outside that run and have their own cases.
    if (special >= 1 && special <= 10) return kc::f1 + 256 * (special - 1);
    switch (special) {
    case 11:
        return kc::f11;
    case 12:
        return kc::f12;
    case 100:
        return kc::left;
    case 101:
        return kc::up;
    case 102:
        return kc::right;
    case 103:
        return kc::down;
    case 104:
        return kc::page_up;
    case 105:
        return kc::page_down;
    case 106:
        return kc::home;
    case 107:
        return kc::end;
    case 108:
        return kc::insert;
    case 112:
        return kc::left_shift;
    case 113:
        return kc::right_shift;
    case 114:
        return kc::left_control;
    case 115:
        return kc::right_control;
    case 116:
        return kc::left_alt;
    case 117:
        return kc::right_alt;
    default:
        // Zero means that the number has no key code. It must not be passed on to key_down, which
        // reads 0 as the character with code 0.
        return 0;
    }
}

//----------------------------------------------------------------------------------------------------
// Alt+Enter's cycle, queue access and state for tests
//----------------------------------------------------------------------------------------------------
fullscreen_step fullscreen_cycle_step(int32_t request, int32_t mode, int32_t smooth) {
    // A request of -1 means none is waiting, so the step starts from the current mode; otherwise
    // it starts from the waiting request, and quick repeated presses each advance the cycle.
    int32_t m = request == -1 ? mode : request;
    int32_t s = smooth;
    // From mode 0 with smooth 0 the steps are (1, 0), (1, 1), (2, 0), (2, 1) and back to mode 0.
    // That last step leaves smooth at 1, and the next one sets it to 0 on entering mode 1.
    if (m == 2 && s == 1)
        m = 0;
    else if (s == 0 && m != 0)
        s = 1;
    else {
        m = m + 1;
        s = 0;
    }
    // When only smooth changes, no mode change is requested: mode 1 with smooth 0 and no waiting
    // request returns {-1, 1}.
    return {m != mode ? m : -1, s};
}

bool key_hit_take(key_hit& out) {
    std::lock_guard lock(state_mutex);
    // An empty queue leaves out untouched.
    if (hit_read == hit_write) return false;
    out = hit_queue[hit_read];
    hit_read = (hit_read + 1) % key_hit_capacity;
    return true;
}

void key_hit_queue_reset() {
    std::lock_guard lock(state_mutex);
    // Discards unread entries by moving the read position up to the write position; the slots
    // themselves are overwritten later.
    hit_read = hit_write;
}

std::vector<int32_t> held_keys_snapshot() {
    std::lock_guard lock(state_mutex);
    // The copy is made while the lock is held, so the caller can walk it without racing the other
    // threads.
    return held_keys;
}

std::vector<uint8_t> scan_code_buffer_snapshot() {
    std::lock_guard lock(state_mutex);
    return {scan_buffer.begin(), scan_buffer.begin() + scan_count};
}

std::array<uint8_t, 3> keyboard_status_snapshot() {
    std::lock_guard lock(state_mutex);
    return {low_memory[status_offset_1], low_memory[status_offset_2], low_memory[status_offset_3]};
}

void key_state_reset() {
    std::lock_guard lock(state_mutex);
    held_keys.clear();
    hit_write = hit_read = 0;
    scan_count = 0;
    // Clears even bit 4 of the third byte, which comes back with the next refresh_locked.
    low_memory[status_offset_1] = low_memory[status_offset_2] = low_memory[status_offset_3] = 0;
    key_queue_reset();
}

} // namespace zantrel
