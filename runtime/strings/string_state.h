// The string system's own state: the descriptor pool, the string heap, the low-memory string area and
// the temporary list, with the internal steps the operations share. Tests read it to check invariants.
#pragma once
#include "strings/strings.h"

#include <cstdint>
#include <cstring>

namespace zantrel {

// An array of descriptor references with capacity + 1 slots; a released slot holds released_slot.
struct string_list {
    rt_string** slots;
    int32_t count;
    int32_t capacity;
};

inline rt_string* const released_slot = reinterpret_cast<rt_string*>(~uintptr_t(0));

// Copies a string's bytes; an empty string may have no buffer at all, and the C library must not see it.
inline void move_text(uint8_t* to, const uint8_t* from, int32_t length) {
    if (length > 0) std::memmove(to, from, size_t(length));
}

constexpr int32_t descriptor_block_size = 65536;
constexpr int32_t initial_free_stack_capacity = 65536;
constexpr int32_t initial_list_capacity = 65535;
constexpr int64_t initial_heap_size = 1048576;
constexpr int32_t string_slack = 32;

struct descriptor_pool_state {
    rt_string** blocks; // every block ever allocated, for the test reset only
    int32_t block_count;
    int32_t block_capacity;
    int32_t next_in_block; // next never-used descriptor of the newest block
    rt_string** free_stack;
    int32_t free_count;
    int32_t free_capacity;
};

struct string_heap_state {
    uint8_t* buffer;
    int64_t size;
    int64_t used; // offset of the first free byte
    string_list list;
    int64_t compactions; // compaction runs so far, for tests
};

constexpr int32_t low_window_offset = 0x500;
constexpr int32_t low_window_size = 65536;
constexpr int32_t low_first_string = 256;
constexpr int32_t low_top_limit = 65528;

struct low_string_area_state {
    int32_t used;  // offset of the first free byte for strings, growing upward
    int32_t limit; // offset of the lowest record, growing downward
    string_list list;
    int64_t compactions; // compaction runs so far, for tests
};

extern descriptor_pool_state descriptor_pool;
extern string_heap_state string_heap;
extern low_string_area_state low_string_area;
extern string_list temp_string_list;
extern bool string_system_ready;

// Allocates the first descriptor block, the free stack, the three lists and the heap.
void string_system_init();
void descriptor_pool_init();
void string_heap_init();
void low_string_area_init();
void temp_list_init();
// A fresh zero-filled list of `capacity` + 1 slots; false when the system has no memory for it.
bool list_allocate(string_list& list, int32_t capacity, int32_t count);
inline void strings_ready() {
    if (!string_system_ready) [[unlikely]]
        string_system_init();
}

// A cleared descriptor, from the free stack or the current block.
rt_string* descriptor_get();
// Back onto the free stack.
void descriptor_put(rt_string* s);

// Removes released slots keeping order; doubles the capacity when still at least half full.
void list_compact(string_list& list, int32_t failure_error);
// Appends `s` to an area list, compacting it first when full.
void area_list_append(string_list& list, rt_string* s, int32_t failure_error);
// Registers `s` in the temporary list.
void temp_register(rt_string* s);

// Closes gaps above 32 bytes and grows the heap so that `need` fits with room to spare.
void heap_compact(int64_t need);
// Packs the low-memory strings from the bottom of the window; the window never grows.
void low_compact(int32_t need);

// First byte of the low-memory string window inside the emulated low-memory array.
uint8_t* low_window();
// Rewrites the 4-byte record (16-bit length, 16-bit offset) of a permanent low-memory string.
void low_record_write(rt_string* s);

// Put each part back to its load state; for tests.
void descriptor_pool_reset();
void string_heap_reset();
void low_string_area_reset();
void temp_list_reset();

} // namespace zantrel
