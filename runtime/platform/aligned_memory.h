// Memory that starts on a cache line: the surfaces' element stores, whose rows are written with the
// widest vector stores the processor has, each of which then lies within one line.
#pragma once
#include <cstddef>

namespace zantrel::platform {

// The boundary every block of aligned_zeroed_alloc starts on.
constexpr std::size_t cache_line_bytes = 64;

// count elements of size bytes each, zeroed, starting on a cache line; null when the system has no
// memory for it or count x size does not fit in a size_t. Freed only with aligned_free.
void* aligned_zeroed_alloc(std::size_t count, std::size_t size);
// Gives back a block of aligned_zeroed_alloc; null does nothing.
void aligned_free(void* block);

} // namespace zantrel::platform
