// Untouched address space on Windows: committed read-only pages, which the system fills with zeros only
// when they are first read.
#include "support/untouched_memory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

const uint8_t* untouched_bytes(std::size_t bytes) {
    return static_cast<const uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY));
}
