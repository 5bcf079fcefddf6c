// Aligned blocks on Win32: the C runtime's _aligned_malloc, whose blocks only _aligned_free takes back.
#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstring>
#include <malloc.h>

namespace zantrel::platform {

void* aligned_zeroed_alloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t bytes = count * size != 0 ? count * size : 1;
    // The runtime adds the alignment and a pointer to the size it asks the heap for; some runtimes do not
    // check that sum, and a wrapped one would give a small block for a huge request.
    if (bytes > SIZE_MAX - 2 * cache_line_bytes) return nullptr;
    void* block = _aligned_malloc(bytes, cache_line_bytes);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

void aligned_free(void* block) {
    _aligned_free(block);
}

} // namespace zantrel::platform
