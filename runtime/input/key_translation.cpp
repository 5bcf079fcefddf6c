// The key translation table's values, laid out like a PC keyboard: characters by their scan codes,
// extended keys by scan code, the keypad keys after them.
#include "input/key_translation.h"

#include "input/key_codes.h"

namespace zantrel {

namespace {

using table = std::array<key_translation_record, key_translation_records>;

// Fills the record whose index is the character code itself. Column 0 holds the key code and is
// left alone, column 1 holds the scan code, and the state values start at column 2. The two Num
// Lock states are not written, so they keep the table's initial 0.
constexpr void set_char(table& t, int32_t c, int32_t scan, int32_t normal, int32_t shift, int32_t control,
                        int32_t alt) {
    t[c][1] = scan;
    t[c][2 + state_normal] = normal;
    t[c][2 + state_shift] = shift;
    t[c][2 + state_control] = control;
    t[c][2 + state_alt] = alt;
}

// A printable key: both its characters share the scan code and the Control and Alt values.
constexpr void set_printable(table& t, int32_t c, int32_t scan, int32_t control, int32_t alt) {
    // The shifted character has a record of its own, so '1' and '!' each give themselves with or
    // without Shift.
    set_char(t, c, scan, c, c, control, alt);
}

// scan_index picks the record and scan is the value stored in it; they differ for the two keys at
// 0x85 and 0x86.
constexpr void set_extended(table& t, int32_t scan_index, int32_t scan, int32_t normal, int32_t shift,
                            int32_t control, int32_t alt) {
    auto& r = t[extended_record_base + scan_index];
    r[1] = scan;
    r[2 + state_normal] = normal;
    r[2 + state_shift] = shift;
    r[2 + state_control] = control;
    r[2 + state_alt] = alt;
}

constexpr table build_table() {
    // Zeroes every record, so any state the rows below don't set reads as 0.
    table t{};
    // Column 0 gets each record's key code: the index itself for characters, the scan index times
    // 256 for extended keys (59 gives 0x3B00), and consecutive codes for the keypad.
    for (int32_t i = 0; i < key_translation_records; ++i) {
        if (i < extended_record_base)
            t[i][0] = i;
        else if (i < keypad_record_base)
            t[i][0] = (i - extended_record_base) * 256;
        else
            t[i][0] = key_code::keypad_numlock_first + (i - keypad_record_base);
    }

    // Values below 256 are characters; larger ones carry a code in the high byte with a zero low
    // byte. Backspace has scan code 14, so its Alt value 0x0E00 is 14 * 256.
    set_char(t, 8, 14, 8, 8, 127, 0x0E00);
    set_char(t, 9, 15, 9, 0x0F00, 0x9400, 0);
    set_char(t, 13, 28, 13, 13, 10, 0);
    set_char(t, 27, 1, 27, 27, 27, 0);
    set_printable(t, ' ', 57, 32, 0);

    struct pair_row {
        char a, b;
        int32_t scan, control, alt;
    };
    constexpr pair_row pairs[] = {
        {'1', '!', 2, 0, 0x7800},   {'2', '@', 3, 0x0300, 0x7900}, {'3', '#', 4, 0, 0x7A00},
        {'4', '$', 5, 0, 0x7B00},   {'5', '%', 6, 0, 0x7C00},      {'6', '^', 7, 30, 0x7D00},
        {'7', '&', 8, 0, 0x7E00},   {'8', '*', 9, 0, 0x7F00},      {'9', '(', 10, 0, 0x8000},
        {'0', ')', 11, 0, 0x8100},  {'-', '_', 12, 31, 0x8200},    {'=', '+', 13, 0, 0x8300},
        {'[', '{', 26, 27, 0x1A00}, {']', '}', 27, 29, 0x1B00},    {';', ':', 39, 0, 0x2700},
        {'\'', '"', 40, 0, 0x2800}, {'`', '~', 41, 0, 0x2900},     {'\\', '|', 43, 28, 0x2B00},
        {',', '<', 51, 0, 0x3300},  {'.', '>', 52, 0, 0x3400},     {'/', '?', 53, 0, 0x3500},
    };
    // Both characters of a key get the same Control and Alt values: '2' and '@' share scan code 3,
    // 0x0300 and 0x7900.
    for (const auto& p : pairs) {
        set_printable(t, p.a, p.scan, p.control, p.alt);
        set_printable(t, p.b, p.scan, p.control, p.alt);
    }

    constexpr int32_t letter_scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int32_t i = 0; i < 26; ++i) {
        const int32_t scan = letter_scans[i];
        // Control gives the letter's place in the alphabet and Alt its scan code times 256: 'c'
        // has i = 2 and scan code 46, so 3 and 0x2E00.
        set_printable(t, 'a' + i, scan, i + 1, scan * 256);
        set_printable(t, 'A' + i, scan, i + 1, scan * 256);
        // Replaces the code set by the first loop, so this must run after it: the record for 'A'
        // then carries the key code of 'a', 97.
        t['A' + i][0] = 'a' + i;
    }

    // F1 to F10. Each modifier shifts the high byte to its own block of ten: F1, scan code 59,
    // gives 0x3B00, then 0x5400 with Shift, 0x5E00 with Control and 0x6800 with Alt.
    for (int32_t scan = 59; scan <= 68; ++scan)
        set_extended(t, scan, scan, scan * 256, (scan + 25) * 256, (scan + 35) * 256, (scan + 45) * 256);
    struct nav_row {
        int32_t scan, value, control, alt;
    };
    constexpr nav_row navs[] = {
        {71, 0x4700, 0x7700, 0x9700}, {72, 0x4800, 0x8D00, 0x9800}, {73, 0x4900, 0x8400, 0x9900},
        {75, 0x4B00, 0x7300, 0x9B00}, {77, 0x4D00, 0x7400, 0x9D00}, {79, 0x4F00, 0x7500, 0x9F00},
        {80, 0x5000, 0x9100, 0xA000}, {81, 0x5100, 0x7600, 0xA100}, {82, 0x5200, 0x9200, 0xA200},
        {83, 0x5300, 0x9300, 0xA300},
    };
    // Shift makes no difference to these keys, so the value is passed for both states.
    for (const auto& n : navs)
        set_extended(t, n.scan, n.scan, n.value, n.value, n.control, n.alt);
    // F11 and F12 sit at indexes 0x85 and 0x86, matching their values' high bytes, while their
    // scan codes are 87 and 88.
    set_extended(t, 0x85, 87, 0x8500, 0x8500, 0x8900, 0x8B00);
    set_extended(t, 0x86, 88, 0x8600, 0x8600, 0x8A00, 0x8C00);

    // Keypad 0..9 and '.': navigation normally, the digit with Shift or Num Lock.
    constexpr int32_t pad_scans[11] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73, 83};
    constexpr int32_t pad_nav[11] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                     0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
    constexpr int32_t pad_control[11] = {0x9200, 0x7500, 0x9100, 0x7600, 0x7300, 0x8F00,
                                         0x7400, 0x7700, 0x8D00, 0x8400, 0x9300};
    // Keypad 7 is entry 7: scan code 71, 0x4700 normally and '7' with Shift. Num Lock swaps the
    // two, so Shift then brings navigation back. Alt is not set and stays 0.
    for (int32_t n = 0; n < 11; ++n) {
        auto& r = t[keypad_record_base + n];
        const int32_t ch = n < 10 ? '0' + n : '.';
        r[1] = pad_scans[n];
        r[2 + state_normal] = pad_nav[n];
        r[2 + state_shift] = ch;
        r[2 + state_control] = pad_control[n];
        r[2 + state_num_lock] = ch;
        r[2 + state_num_lock_shift] = pad_nav[n];
    }
    // Keypad / * - + Enter: the same character in every state but Control and Alt.
    constexpr int32_t op_chars[5] = {47, 42, 45, 43, 13};
    constexpr int32_t op_scans[5] = {53, 55, 74, 78, 28};
    constexpr int32_t op_control[5] = {0x9500, 0x9600, 0x8E00, 0x9000, 10};
    constexpr int32_t op_alt[5] = {0xA400, 0x3700, 0x4A00, 0x4E00, 0xA600};
    for (int32_t n = 0; n < 5; ++n) {
        // The operators follow the eleven digit and point records, at offsets 11 to 15. Their
        // order here must match the consecutive keypad codes given in the first loop.
        auto& r = t[keypad_record_base + 11 + n];
        r[1] = op_scans[n];
        r[2 + state_normal] = op_chars[n];
        r[2 + state_shift] = op_chars[n];
        r[2 + state_control] = op_control[n];
        r[2 + state_alt] = op_alt[n];
        r[2 + state_num_lock] = op_chars[n];
        r[2 + state_num_lock_shift] = op_chars[n];
    }
    return t;
}

} // namespace

// Built at compile time, so other files' initialisers can read it at any point, and an index
// outside the table in build_table stops the build.
constinit const std::array<key_translation_record, key_translation_records> key_translation_table =
    build_table();

} // namespace zantrel
