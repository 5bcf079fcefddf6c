// The two lookup tables behind alpha blending on 32-bit surfaces: channel mix by alpha and the combined
// alpha of two layers. Built once, by the first blend that needs them (on whichever thread), then only read.
#pragma once
#include <cstdint>

namespace zantrel {

// [alpha][source channel][destination channel] -> mixed channel.
extern uint8_t blend_table[256][256][256];
// [i][j] -> alpha of layer j laid over layer i; symmetric.
extern uint8_t alpha_table[256][256];

// Fills both tables unless that was done already; safe to call from any thread.
void blend_tables_build();
// True once the tables are filled.
bool blend_tables_ready();

} // namespace zantrel
