// Aligned blocks on POSIX: calloc a cache line more than asked and start the block on the first line
// boundary past the start, keeping how far that is in the byte just before it. calloc rather than
// posix_memalign and memset: a large block then comes as fresh zero pages from the system, so a huge image
// costs its memory only as it is drawn on, and calloc keeps its own check of count x size.
#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>

namespace zantrel::platform {

void* aligned_zeroed_alloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t bytes = count * size;
    if (bytes > SIZE_MAX - cache_line_bytes) return nullptr;
    auto* base = static_cast<unsigned char*>(std::calloc(bytes + cache_line_bytes, 1));
    if (!base) return nullptr;
    // 1 to 64 bytes on: there is always room for the offset byte before the block.
    const std::size_t offset = cache_line_bytes - reinterpret_cast<uintptr_t>(base) % cache_line_bytes;
    unsigned char* block = base + offset;
    block[-1] = static_cast<unsigned char>(offset);
    return block;
}

void aligned_free(void* block) {
    if (!block) return;
    auto* start = static_cast<unsigned char*>(block);
    std::free(start - start[-1]);
}

} // namespace zantrel::platform
