// The generic handle list: fixed-size records with reusable positive handles, optionally guarded by an
// add lock and a free lock, and the runtime's own lists created at start-up.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zantrel {

constexpr int32_t handle_list_max_blocks = 63;

struct handle_list {
    int32_t record_size;
    int32_t stride; // the record, then a 32-bit tag (its handle while live, else 0), rounded up to 8 bytes
    uint8_t* block; // current block; its slot 0 is never handed out
    int32_t block_used;
    int32_t block_capacity;
    int32_t* free_stack;          // entries 1..free_top
    int32_t* previous_free_stack; // kept until the next growth
    int32_t free_top;
    int32_t free_capacity;
    uint8_t* blocks[handle_list_max_blocks];
    int32_t block_count;
    // The index table is read without a lock; replaced tables stay allocated for the list's life (chained
    // through their entry 0) so that a lookup racing with a growth always reads valid memory.
    std::atomic<uint8_t**> index_table; // entry h: the slot of handle h
    uint8_t** previous_index_table;
    std::atomic<int32_t> highest_handle;
    int32_t index_capacity;
    std::mutex* add_lock; // null in an unlocked list
    std::mutex* free_lock;
};

handle_list* handle_list_new(int32_t record_size);
handle_list* handle_list_new_locked(int32_t record_size);
// Frees a list and everything it holds (not used by the runtime itself, which keeps its lists forever).
void handle_list_delete(handle_list* list);
// Adds a zeroed record; handles are 1, 2, 3, ... and freed handles come back last-freed first.
int32_t handle_list_add(handle_list* list);
// -1 when h was live and is now free, 0 otherwise. The record is cleared only when reused.
int32_t handle_list_remove(handle_list* list, int32_t h);
// The record of a live handle, or null. Takes no lock.
void* handle_list_get(handle_list* list, int32_t h);
// The tag stored after a record.
int32_t handle_of(handle_list* list, const void* record);

// The lists the runtime creates at start-up.
extern handle_list* mouse_queue_list;     // mouse event queues (record size 28)
extern handle_list* network_list;         // network connections (8)
extern handle_list* network_host_list;    // network hosts (20)
extern handle_list* spare_list;           // a further list of record size 20
extern handle_list* hardware_image_list;  // hardware images (72), the locked list
extern handle_list* display_command_list; // display commands read by presentation (112)
extern int32_t default_mouse_queue;       // handle of the default mouse event queue

// The mouse event queue record: events of 12 bytes in a ring.
struct mouse_queue {
    uint8_t* events;
    int32_t capacity; // highest event index (65,535 for the default queue)
    int32_t head;
    int32_t tail;
    int32_t spare;
};

// Start-up: create the six lists above and the default mouse queue with room for 65,536 events.
void handle_lists_init();

} // namespace zantrel
