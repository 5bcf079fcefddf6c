// Clearing the destination surface, whole or in part, and putting cursor and last point back.
#pragma once
#include <cstdint>

namespace zantrel {

// method 0 whole surface, 1 view port, 2 text window; passed bit 0 method given, bit 1 colour given.
void clear_screen(int32_t method, int32_t colour, int32_t passed);

} // namespace zantrel
