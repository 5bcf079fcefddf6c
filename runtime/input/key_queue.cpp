// The typed-key queue in low memory. The writer fills a slot before it moves the tail and the reader
// empties a slot before it moves the head, so neither side ever sees half a key.
#include "input/key_queue.h"

#include "core/low_memory.h"

#include <atomic>

namespace zantrel {

namespace {

std::atomic_ref<uint8_t> index_byte(int32_t offset) {
    return std::atomic_ref<uint8_t>(low_memory[offset]);
}

int32_t advance(int32_t position) {
    const int32_t next = position + 2;
    return next == key_queue_end ? key_queue_first : next;
}

} // namespace

bool key_queue_put(uint8_t character, uint8_t scan) {
    const int32_t tail = index_byte(key_queue_tail_offset).load(std::memory_order_relaxed);
    const int32_t next = advance(tail);
    if (next == index_byte(key_queue_head_offset).load(std::memory_order_acquire)) return false;
    low_memory[0x400 + tail] = character;
    low_memory[0x401 + tail] = scan;
    index_byte(key_queue_tail_offset).store(static_cast<uint8_t>(next), std::memory_order_release);
    return true;
}

bool key_queue_take(uint8_t& character, uint8_t& scan) {
    const int32_t head = index_byte(key_queue_head_offset).load(std::memory_order_relaxed);
    if (head == index_byte(key_queue_tail_offset).load(std::memory_order_acquire)) return false;
    character = low_memory[0x400 + head];
    scan = low_memory[0x401 + head];
    index_byte(key_queue_head_offset).store(static_cast<uint8_t>(advance(head)), std::memory_order_release);
    return true;
}

void key_queue_reset() {
    index_byte(key_queue_head_offset).store(key_queue_first, std::memory_order_relaxed);
    index_byte(key_queue_tail_offset).store(key_queue_first, std::memory_order_relaxed);
    low_memory[key_queue_head_offset + 1] = 0;
    low_memory[key_queue_tail_offset + 1] = 0;
}

} // namespace zantrel
