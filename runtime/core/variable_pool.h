// The allocator of the main module's variables: a bump allocator whose blocks are never freed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zantrel {

struct variable_pool_state {
    uint8_t* base;
    uint8_t* next;
    uint8_t* end;
    std::size_t block_size;
};

constexpr std::size_t variable_pool_first_block = 1048576;

// Starts the pool with its first block (start-up); a later call starts a fresh block.
void variable_pool_init(std::size_t first_block = variable_pool_first_block);
// 8-byte aligned storage of size bytes; a new, larger block is started when the current one is used up.
void* variable_alloc(int32_t size);
// The pool's pointers, for tests.
variable_pool_state variable_pool_inspect();

} // namespace zantrel
