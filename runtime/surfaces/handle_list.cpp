// The generic handle list and the runtime's start-up lists. Records are carved from blocks that never
// move, so a record pointer stays valid for the list's life; handles index a table of slot pointers.
#include "surfaces/handle_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/message_boxes.h"
#include "platform/process.h"

namespace zantrel {

handle_list* mouse_queue_list;
handle_list* network_list;
handle_list* network_host_list;
handle_list* spare_list;
handle_list* hardware_image_list;
handle_list* display_command_list;
int32_t default_mouse_queue;

namespace {

// The tag after a record is read by lock-free lookups while another thread may write it.
// It sits right after the record, at the next 4-byte boundary.
std::atomic_ref<int32_t> tag_of(uint8_t* slot, int32_t record_size) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(slot + ((record_size + 3) & ~3)));
}

[[noreturn]] void out_of_list_memory(int32_t stride) {
    alert_box("list_add: failed to allocate new buffer, structure size:");
    alert_number(stride);
    platform::exit_process(0);
}

// The next capacity of a doubling table (2 x capacity + 1), which gets capacity + 1 entries. Handles
// and counts are 32-bit, so a table that would pass that range is as full as memory running out.
int32_t grown_capacity(int32_t capacity, int32_t stride) {
    const int64_t grown = 2 * static_cast<int64_t>(capacity) + 1;
    if (grown >= INT32_MAX) out_of_list_memory(stride);
    return static_cast<int32_t>(grown);
}

// Locks the mutex when the list has one.
struct maybe_lock {
    std::mutex* m;
    explicit maybe_lock(std::mutex* mutex) : m(mutex) {
        if (m) m->lock();
    }
    ~maybe_lock() {
        if (m) m->unlock();
    }
    maybe_lock(const maybe_lock&) = delete;
    maybe_lock& operator=(const maybe_lock&) = delete;
};

handle_list* make_list(int32_t record_size, bool locked) {
    auto* list = new (std::nothrow) handle_list{};
    if (!list) out_of_list_memory(record_size + 4);
    list->record_size = record_size;
    // Slots stay 8-aligned so that records holding pointers or doubles are properly aligned.
    list->stride = (((record_size + 3) & ~3) + 4 + 7) & ~7;
    list->block_count = 1;
    list->free_stack = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    list->index_table.store(static_cast<uint8_t**>(std::calloc(1, sizeof(uint8_t*))));
    if (!list->free_stack || !list->index_table.load()) out_of_list_memory(list->stride);
    if (locked) {
        list->add_lock = new std::mutex;
        list->free_lock = new std::mutex;
    }
    return list;
}

} // namespace

handle_list* handle_list_new(int32_t record_size) {
    return make_list(record_size, false);
}
handle_list* handle_list_new_locked(int32_t record_size) {
    return make_list(record_size, true);
}

void handle_list_delete(handle_list* list) {
    if (!list) return;
    for (int32_t b = 0; b < list->block_count; ++b)
        std::free(list->blocks[b]);
    std::free(list->free_stack);
    std::free(list->previous_free_stack);
    for (uint8_t** table = list->index_table.load(); table;) {
        auto** replaced = reinterpret_cast<uint8_t**>(table[0]);
        std::free(table);
        table = replaced;
    }
    delete list->add_lock;
    delete list->free_lock;
    delete list;
}

int32_t handle_list_add(handle_list* list) {
    maybe_lock add(list->add_lock);
    {
        maybe_lock free_guard(list->free_lock);
        if (list->free_top > 0) {
            int32_t h = list->free_stack[list->free_top--];
            uint8_t* slot = list->index_table.load()[h];
            std::memset(slot, 0, list->record_size);
            tag_of(slot, list->record_size).store(h);
            return h;
        }
    }
    if (list->block_used >= list->block_capacity) {
        if (list->block_count >= handle_list_max_blocks) out_of_list_memory(list->stride);
        int32_t capacity = grown_capacity(list->block_capacity, list->stride);
        auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity) + 1, list->stride));
        if (!block) out_of_list_memory(list->stride);
        list->block = block;
        list->block_capacity = capacity;
        list->block_used = 0;
        list->blocks[list->block_count++] = block;
    }
    ++list->block_used;
    uint8_t* slot = list->block + static_cast<size_t>(list->block_used) * list->stride;
    int32_t h = list->highest_handle.load() + 1;
    tag_of(slot, list->record_size).store(h);
    if (h > list->index_capacity) {
        int32_t capacity = grown_capacity(list->index_capacity, list->stride);
        auto* table =
            static_cast<uint8_t**>(std::calloc(static_cast<size_t>(capacity) + 1, sizeof(uint8_t*)));
        if (!table) out_of_list_memory(list->stride);
        uint8_t** old = list->index_table.load();
        std::memcpy(table, old, (static_cast<size_t>(list->index_capacity) + 1) * sizeof(uint8_t*));
        // A lock-free lookup may still hold any earlier table, so replaced tables are retired, not freed:
        // entry 0 of each table, unused by handles, chains it to the table it replaced. Capacities
        // double, so the retired ones together are smaller than the live one.
        table[0] = reinterpret_cast<uint8_t*>(old);
        list->previous_index_table = old;
        list->index_table.store(table);
        list->index_capacity = capacity;
    }
    list->index_table.load()[h] = slot;
    list->highest_handle.store(h);
    return h;
}

int32_t handle_list_remove(handle_list* list, int32_t h) {
    maybe_lock free_guard(list->free_lock);
    if (h < 1 || h > list->highest_handle.load()) return 0;
    uint8_t* slot = list->index_table.load()[h];
    auto tag = tag_of(slot, list->record_size);
    if (tag.load() == 0) return 0;
    if (list->free_top + 1 > list->free_capacity) {
        int32_t capacity = grown_capacity(list->free_capacity, list->stride);
        auto* stack = static_cast<int32_t*>(std::calloc(static_cast<size_t>(capacity) + 1, sizeof(int32_t)));
        if (!stack) out_of_list_memory(list->stride);
        std::memcpy(stack, list->free_stack, (static_cast<size_t>(list->free_top) + 1) * sizeof(int32_t));
        std::free(list->previous_free_stack);
        list->previous_free_stack = list->free_stack;
        list->free_stack = stack;
        list->free_capacity = capacity;
    }
    list->free_stack[++list->free_top] = h;
    tag.store(0);
    return -1;
}

void* handle_list_get(handle_list* list, int32_t h) {
    if (h <= 0 || h > list->highest_handle.load()) return nullptr;
    uint8_t* slot = list->index_table.load()[h];
    if (tag_of(slot, list->record_size).load() == 0) return nullptr;
    return slot;
}

int32_t handle_of(handle_list* list, const void* record) {
    auto* slot = static_cast<uint8_t*>(const_cast<void*>(record));
    return tag_of(slot, list->record_size).load();
}

void handle_lists_init() {
    // Start-up runs once per process; a test that runs it again gets back what earlier runs left.
    if (mouse_queue_list) {
        if (auto* old = static_cast<mouse_queue*>(handle_list_get(mouse_queue_list, default_mouse_queue)))
            std::free(old->events);
        for (handle_list* list : {mouse_queue_list, network_list, network_host_list, spare_list,
                                  hardware_image_list, display_command_list})
            handle_list_delete(list);
    }
    mouse_queue_list = handle_list_new(28);
    network_list = handle_list_new(8);
    network_host_list = handle_list_new(20);
    spare_list = handle_list_new(20);
    hardware_image_list = handle_list_new_locked(72);
    display_command_list = handle_list_new(112);
    static_assert(sizeof(mouse_queue) <= 28);
    default_mouse_queue = handle_list_add(mouse_queue_list);
    auto* queue = static_cast<mouse_queue*>(handle_list_get(mouse_queue_list, default_mouse_queue));
    queue->events = static_cast<uint8_t*>(std::calloc(65536, 12));
    if (!queue->events) out_of_list_memory(12);
    queue->capacity = 65535;
}

} // namespace zantrel
