// Address space for tests that need huge inputs without the memory: read-only, all zero, costing nothing
// until read. One implementation per system, chosen by the build.
#pragma once
#include <cstddef>
#include <cstdint>

// `bytes` readable zero bytes that are never written; null when the address space cannot be had.
const uint8_t* untouched_bytes(std::size_t bytes);
