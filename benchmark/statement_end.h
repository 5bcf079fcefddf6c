// The main module's end-of-statement step for actions that make no temporary strings: statement_check
// when another thread or a failing operation raised event_pending.
#pragma once
#include "core/errors.h"
#include "core/flags.h"
#include "core/statement_check.h"

#include <cstdint>

namespace zantrel {

// The step after an action that made no temporary strings.
inline void end_of_statement(int32_t line) {
    if (event_pending.load(std::memory_order_relaxed) != 0) statement_check(line, 0, nullptr);
}

} // namespace zantrel
