// The measured part of the main module, statements 9 to 15: pass_count passes of drawing and erasing 120
// full-width lines with a pixel read after each. The program and the speed bench run this same code.
#pragma once
#include "core/statement_check.h"

#include <cstdint>

namespace zantrel {

// The main module's variables the loop works on; all single precision, as the module declares them.
struct measured_variables {
    float* pass_count;
    float* pass_no;
    float* line_no;
    float* pixel_value;
};

// What the end-of-statement step calls when event_pending is set: statement_check, or a stand-in in tests.
using statement_check_function = void (*)(int32_t line, int32_t included_line, const char* included_name);

// Statements 9 to 15 on the destination and source surfaces, with every end-of-statement step.
void measured_passes(const measured_variables& v, statement_check_function check = statement_check);

// Switch for tests: true runs every loop in its plain form, the reference the register-counted form must
// match exactly.
void force_plain_loops(bool on);

// Switch for tests: runs the counted loops with stores of store_bytes (16, 32 or 64) instead of the widest
// the processor has; false, and nothing changed, when the processor does not run them.
bool force_store_width(int32_t store_bytes);

} // namespace zantrel
