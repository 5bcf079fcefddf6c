// The descriptor pool: descriptors are carved from zero-filled blocks that are never returned, and
// released ones are recycled through a free stack, so creating a string never asks the system for memory.
#include "core/errors.h"
#include "strings/string_state.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zantrel {

descriptor_pool_state descriptor_pool{};

namespace {
constexpr int32_t error_free_stack = 508;

// Adds a fresh zero-filled block and makes it the current one.
void add_block() {
    auto& p = descriptor_pool;
    if (p.block_count == p.block_capacity) {
        if (p.block_capacity > INT32_MAX / 2) fatal_error(error_free_stack);
        int32_t capacity = p.block_capacity ? p.block_capacity * 2 : 16;
        auto* grown = static_cast<rt_string**>(std::realloc(p.blocks, sizeof(rt_string*) * capacity));
        if (!grown) fatal_error(error_free_stack);
        p.blocks = grown;
        p.block_capacity = capacity;
    }
    auto* block = static_cast<rt_string*>(std::calloc(descriptor_block_size, sizeof(rt_string)));
    if (!block) fatal_error(error_free_stack);
    p.blocks[p.block_count++] = block;
    p.next_in_block = 0;
}
} // namespace

void descriptor_pool_init() {
    auto& p = descriptor_pool;
    add_block();
    p.free_stack = static_cast<rt_string**>(std::malloc(sizeof(rt_string*) * initial_free_stack_capacity));
    if (!p.free_stack) fatal_error(error_free_stack);
    p.free_capacity = initial_free_stack_capacity;
    p.free_count = 0;
}

rt_string* descriptor_get() {
    auto& p = descriptor_pool;
    if (p.free_count > 0) {
        rt_string* s = p.free_stack[--p.free_count];
        std::memset(s, 0, sizeof(rt_string));
        return s;
    }
    if (p.next_in_block == descriptor_block_size) add_block();
    return &p.blocks[p.block_count - 1][p.next_in_block++];
}

void descriptor_put(rt_string* s) {
    auto& p = descriptor_pool;
    if (p.free_count == p.free_capacity) {
        // Doubling past the 32-bit count would wrap it; the stack cannot grow any further.
        if (p.free_capacity > INT32_MAX / 2) fatal_error(error_free_stack);
        int32_t capacity = p.free_capacity * 2;
        auto* grown = static_cast<rt_string**>(std::realloc(p.free_stack, sizeof(rt_string*) * capacity));
        if (!grown) fatal_error(error_free_stack);
        p.free_stack = grown;
        p.free_capacity = capacity;
    }
    p.free_stack[p.free_count++] = s;
}

void descriptor_pool_reset() {
    auto& p = descriptor_pool;
    for (int32_t i = 1; i < p.block_count; ++i)
        std::free(p.blocks[i]);
    if (p.block_count > 0) {
        std::memset(p.blocks[0], 0, sizeof(rt_string) * descriptor_block_size);
        p.block_count = 1;
    }
    p.next_in_block = 0;
    p.free_count = 0;
}

} // namespace zantrel
