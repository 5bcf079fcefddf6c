// The runtime's key codes: one signed 32-bit space for characters, extended keys (scan code x 256),
// modifiers, lock keys and the keypad, shared by the key handlers, the held-key list and the queues.
#pragma once
#include <cstdint>

namespace zantrel::key_code {

// Extended keys: scan code x 256.
constexpr int32_t f1 = 0x3B00;
constexpr int32_t f4 = 0x3E00;
constexpr int32_t f10 = 0x4400;
constexpr int32_t f11 = 0x8500;
constexpr int32_t f12 = 0x8600;
constexpr int32_t home = 0x4700;
constexpr int32_t up = 0x4800;
constexpr int32_t page_up = 0x4900;
constexpr int32_t left = 0x4B00;
constexpr int32_t centre = 0x4C00; // keypad 5 with Num Lock off; no translation record of its own
constexpr int32_t right = 0x4D00;
constexpr int32_t end = 0x4F00;
constexpr int32_t down = 0x5000;
constexpr int32_t page_down = 0x5100;
constexpr int32_t insert = 0x5200;
constexpr int32_t del = 0x5300;

constexpr int32_t pause = 100019;
constexpr int32_t keypad_numlock_first = 100256; // keypad 0..9 . / * - + Enter with Num Lock on
constexpr int32_t keypad_period = 100266;
constexpr int32_t keypad_divide = 100267;
constexpr int32_t keypad_multiply = 100268;
constexpr int32_t keypad_minus = 100269;
constexpr int32_t keypad_plus = 100270;
constexpr int32_t keypad_enter = 100271;
constexpr int32_t keypad_numlock_last = keypad_enter;
constexpr int32_t control_stop = 100296; // stops the program together with Control
constexpr int32_t num_lock = 100300;     // held while Num Lock is on
constexpr int32_t caps_lock = 100301;    // held while Caps Lock is on
constexpr int32_t scroll_lock = 100302;  // the Scroll Lock key itself
constexpr int32_t right_shift = 100303;
constexpr int32_t left_shift = 100304;
constexpr int32_t right_control = 100305;
constexpr int32_t left_control = 100306;
constexpr int32_t right_alt = 100307;
constexpr int32_t left_alt = 100308;
constexpr int32_t sys_req = 100317;
constexpr int32_t break_key = 100318;
constexpr int32_t keypad_plain_first = 200000; // keypad 0..9 and . with Num Lock off
constexpr int32_t keypad_plain_last = 200010;
constexpr int32_t scroll_lock_on = 200011; // held while Scroll Lock is on
constexpr int32_t insert_mode_on = 200012; // held while Insert mode is on
constexpr int32_t zero_char = 200013;      // stands for character code 0 in the held list and hit queue

} // namespace zantrel::key_code
