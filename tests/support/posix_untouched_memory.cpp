// Untouched address space on POSIX: an anonymous private mapping that reserves no swap.
#include "support/untouched_memory.h"

#include <sys/mman.h>

const uint8_t* untouched_bytes(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
}
