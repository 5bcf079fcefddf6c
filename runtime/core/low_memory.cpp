// Storage of the emulated low-memory array; start-up clears it.
#include "core/low_memory.h"

namespace zantrel {

uint8_t low_memory[low_memory_size];

} // namespace zantrel
