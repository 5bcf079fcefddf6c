// The emulated low-memory array: an image of a 16-bit machine's first megabyte, where the text pages,
// the mode 13 page, the key queue and the low-memory string area live.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zantrel {

constexpr std::size_t low_memory_size = 1114099;
// Starts on a cache line, and so do the mode 13 page (0xA0000) and the text memory (0xB8000) inside it:
// their rows are written with the widest vector stores the processor has.
constexpr std::size_t low_memory_alignment = 64;
alignas(low_memory_alignment) extern uint8_t low_memory[low_memory_size];

} // namespace zantrel
