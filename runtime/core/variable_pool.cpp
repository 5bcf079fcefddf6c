// The variable pool. Only the program thread allocates; start-up creates the first block before the
// program thread exists.
#include "core/variable_pool.h"

#include "core/errors.h"

#include <cstdlib>
#include <vector>

namespace zantrel {

namespace {
variable_pool_state pool{};
// Every block ever made: variables live in them for the whole run, so they stay owned (and visible to
// leak checkers) after a larger block takes over. Never destroyed, like the blocks themselves.
std::vector<uint8_t*>& blocks = *new std::vector<uint8_t*>;

uint8_t* new_block(std::size_t size) {
    auto* block = static_cast<uint8_t*>(std::calloc(size, 1));
    if (block) blocks.push_back(block);
    return block;
}
} // namespace

void variable_pool_init(std::size_t first_block) {
    uint8_t* block = new_block(first_block);
    if (!block) fatal_error(504);
    pool = {block, block, block + first_block, first_block};
}

void* variable_alloc(int32_t size) {
    if (!pool.base) variable_pool_init();
    // A negative size would move the pool backwards over live variables; it gets no room instead.
    const std::size_t rounded = size <= 0 ? 0 : (std::size_t(size) + 7) & ~std::size_t(7);
    uint8_t* storage = pool.next;
    pool.next += rounded;
    if (pool.next >= pool.end) {
        const std::size_t block_size = rounded + 2 * pool.block_size;
        uint8_t* block = new_block(block_size);
        if (!block) fatal_error(504);
        storage = block;
        pool = {block, block + rounded, block + block_size, block_size};
    }
    return storage;
}

variable_pool_state variable_pool_inspect() {
    return pool;
}

} // namespace zantrel
