// Storage of the emulated low-memory array: static, so all zero at load, which is the clear state
// start-up needs.
#include "core/low_memory.h"

namespace zantrel {

alignas(low_memory_alignment) uint8_t low_memory[low_memory_size];

} // namespace zantrel
