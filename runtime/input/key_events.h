// The keyboard state fed by the window's key events: held keys (with the lock and Insert toggles), the
// key-hit queue of presses and releases, the scan-code buffer, the status bytes, and the built-in
// shortcuts (stop, Alt+F4, Pause, Alt+Enter). Typed keys go on to the key queue.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zantrel {

// Core handlers. Window thread (callbacks, Pause/Break source) and housekeeping thread (lock sync).
void key_down(int32_t code);
void key_up(int32_t code);

// 1 when the code, or its keypad twin, is held; else 0.
int32_t is_key_down(int32_t code);
// Adds the code to or removes it from the held keys, without any other effect.
void hold_key(int32_t code);
void release_key(int32_t code);
// Recomputes the keyboard status bytes of low memory from the held keys.
void keyboard_refresh();

// Character callback logic: k as the window library gives it, with its Control and Shift modifiers.
void char_key_event(uint8_t k, bool control, bool shift, bool down);
// The key code of a window-library special key, or 0 when the key is not one we know.
int32_t special_key_code(int special);

// Set when the program has taken over exit requests. Not on this system's paths: nothing sets it.
extern std::atomic<int32_t> exit_requests_taken_over;

// Alt+Enter: moves (request, smooth) one step along window -> stretched -> stretched smooth -> aspect
// kept -> aspect kept smooth -> window. `request` is -1 when nothing is requested; a request still
// waiting is replaced, or withdrawn when the cycle arrives back at the mode in force.
struct fullscreen_step {
    int32_t request; // -1 when the mode in force is already the one wanted
    int32_t smooth;
};
fullscreen_step fullscreen_cycle_step(int32_t request, int32_t mode, int32_t smooth);

// One entry of the key-hit queue: a press stores the code, a release the negated code.
struct key_hit {
    int32_t code;
    int32_t keypad; // 1 for keypad keys
};
constexpr int32_t key_hit_capacity = 8192;
// Takes the oldest entry; false when the queue is empty.
bool key_hit_take(key_hit& out);

// Empties the key-hit queue (its read position moves to the write position).
void key_hit_queue_reset();

// Copies of the state, for tests and diagnostics.
std::vector<int32_t> held_keys_snapshot();
std::vector<uint8_t> scan_code_buffer_snapshot();
// The keyboard status bytes at 0x417, 0x418 and 0x496, read while no key handler changes them.
std::array<uint8_t, 3> keyboard_status_snapshot();

// Puts the whole key state back to its load values (held keys, queues, buffer, status bytes); tests only.
void key_state_reset();

} // namespace zantrel
