// The typed-key queue in the emulated low memory, laid out like a PC BIOS keyboard buffer: head and tail
// bytes and sixteen (character, scan) slots. One writer (window thread), one reader (program thread).
#pragma once
#include <cstdint>

namespace zantrel {

constexpr int32_t key_queue_head_offset = 0x41A;
constexpr int32_t key_queue_tail_offset = 0x41C;
constexpr int32_t key_queue_first = 30; // head and tail run 30, 32, ..., 60 relative to 0x400
constexpr int32_t key_queue_end = 62;

// Appends a key unless the queue already holds 15; false when it was dropped.
bool key_queue_put(uint8_t character, uint8_t scan);
// Takes the oldest key; false when the queue is empty.
bool key_queue_take(uint8_t& character, uint8_t& scan);
// Empties the queue: head and tail at 30, the bytes after them 0.
void key_queue_reset();

} // namespace zantrel
