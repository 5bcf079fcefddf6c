// raise_error and the critical error table: the first error of a statement wins, critical numbers end
// the process from whichever thread raised them.
#include "core/errors.h"

#include "core/flags.h"
#include "core/message_boxes.h"
#include "platform/message_box.h"
#include "platform/process.h"

#include <string>

namespace zantrel {

namespace {
// Splits errors into two kinds. A number with a critical message shows a box and ends the process;
// any other is left in pending_error, with event_pending raised so that the program thread runs
// statement_check.
struct critical_error {
    int32_t number;
    const char* message;
};
constexpr critical_error critical_table[] = {
    {11, "Division by zero"},
    {256, "Out of stack space"},
    {257, "Out of memory"},
    {259, "Cannot find dynamic library file"},
    {260, "Sub/Function does not exist in dynamic library"},
    {261, "Sub/Function does not exist in dynamic library"},
    {262, "Function unavailable in TERVAL"},
    {263, "Paths/Filename illegal in TERVAL"},
    {270, "_GL command called outside of SUB _GL's scope"},
    {271, "END/SYSTEM called within SUB _GL's scope"},
};

const char* critical_message(int32_t n) {
    for (const auto& entry : critical_table)
        if (entry.number == n) return entry.message;
    if (n >= 502 && n <= 518) return "Out of memory";
    return nullptr;
}

std::string critical_title(int32_t n) {
    if (n == 257) return "Critical Error #1";
    // Numbering continues from 257's #1: 502 gives #2 and 518 gives #18.
    if (n >= 502 && n <= 518) return "Critical Error #" + std::to_string(n - 500);
    return "Critical Error";
}
} // namespace

bool is_critical_error(int32_t n) {
    return critical_message(n) != nullptr;
}

void fatal_error(int32_t n) {
    const char* message = critical_message(n);
    message_box(message ? message : "Unprintable error", critical_title(n).c_str(),
                platform::box_ok | platform::box_system_modal);
    platform::exit_process(0);
}

void raise_error(int32_t n) {
    // Tested before the pending check, so a critical number ends the process even while another
    // error waits.
    if (is_critical_error(n)) fatal_error(n);
    if (error_pending()) return;
    // Zero in pending_error means no error, so zero and negative numbers are recorded as 5.
    if (n <= 0) n = 5;
    // The number goes in before event_pending is raised, so the flag never announces an error not
    // yet stored.
    pending_error.store(uint32_t(n));
    event_pending.store(1);
}

} // namespace zantrel
