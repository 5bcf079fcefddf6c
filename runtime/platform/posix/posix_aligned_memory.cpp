// Aligned blocks on POSIX: posix_memalign, which unlike aligned_alloc takes any size.
#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zantrel::platform {

void* aligned_zeroed_alloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    // A block of no bytes is still a block of its own, which free takes back.
    const std::size_t bytes = count * size != 0 ? count * size : 1;
    void* block = nullptr;
    if (posix_memalign(&block, cache_line_bytes, bytes) != 0) return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

void aligned_free(void* block) {
    std::free(block);
}

} // namespace zantrel::platform
