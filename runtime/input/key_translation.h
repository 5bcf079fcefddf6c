// The key translation table: for every character, extended key and keypad key its base code, scan code
// and the two-byte value it produces under each modifier state.
#pragma once
#include <array>
#include <cstdint>

namespace zantrel {

// Modifier states indexing a record's values (5 and 6 are never produced).
enum key_state_index : int32_t {
    state_normal = 0,
    state_shift = 1,
    state_control = 2,
    state_alt = 3,
    state_num_lock = 4,
    state_num_lock_shift = 7,
};

// Word 0 base code, word 1 scan code, words 2..9 the value per modifier state. A value with a non-zero
// high byte is an extended key (character 0, scan = value / 256); 0 means no key.
using key_translation_record = std::array<int32_t, 10>;

constexpr int32_t key_translation_records = 536;
constexpr int32_t extended_record_base = 256;
constexpr int32_t keypad_record_base = 512;

extern const std::array<key_translation_record, key_translation_records> key_translation_table;

// Value of `record` in modifier state `state`.
inline int32_t translation_value(const key_translation_record& record, int32_t state) {
    return record[2 + state];
}

} // namespace zantrel
