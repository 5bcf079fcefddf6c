// The emulated low-memory array: an image of a 16-bit machine's first megabyte, where the text pages,
// the mode 13 page, the key queue and the low-memory string area live.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zantrel {

constexpr std::size_t low_memory_size = 1114099;
extern uint8_t low_memory[low_memory_size];

} // namespace zantrel
