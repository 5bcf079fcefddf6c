// statement_check, report_error and the message table. All of this runs on the program thread; the
// flags it polls are written by the other threads.
#include "core/statement_check.h"
#include "core/errors.h"

#include "core/flags.h"
#include "core/message_boxes.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/sleep.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zantrel {

namespace {
// Stops the program thread between statements to wait out a pause, park for shutdown or report a
// pending error. statement_check stores the error's location in the three words below, then calls
// report_error, which reads them back, formats a dialog and acts on the answer. Continuing clears
// the pending error, while declining requests an exit and parks the thread for good. Critical
// errors and a failed formatting end the process directly.
std::atomic<int32_t> error_line{0};
// Nonzero means the error lies in included code; this line is then shown instead of error_line.
std::atomic<int32_t> error_included_line{0};
std::atomic<const char*> error_included_name{nullptr};

struct numbered_message {
    uint32_t number;
    const char* text;
};
// Searched from the front by number, so gaps are allowed; a number without an entry, such as 11,
// gets the fallback text.
constexpr numbered_message messages[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram not defined"},
    {37, "Argument-count mismatch"},
    {38, "Array not defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {258, "Invalid handle"},
    {300, "Memory region out of range"},
    {301, "Invalid size"},
    {302, "Source memory region out of range"},
    {303, "Destination memory region out of range"},
    {304, "Source and destination memory regions out of range"},
    {305, "Source memory has been freed"},
    {306, "Destination memory has been freed"},
    {307, "Memory already freed"},
    {308, "Memory has been freed"},
    {309, "Memory not initialized"},
    {310, "Source memory not initialized"},
    {311, "Destination memory not initialized"},
    {312, "Source and destination memory not initialized"},
    {313, "Source and destination memory have been freed"},
};

// Formats into a heap buffer of exactly the measured length; null when it cannot be allocated.
template <typename... Args> char* format_exact(const char* format, Args... args) {
    // With no buffer, snprintf only returns the length without the terminator, hence the + 1
    // below. The arguments are formatted twice and must give the same text both times.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length < 0) return nullptr;
    char* buffer = static_cast<char*>(std::malloc(std::size_t(length) + 1));
    if (!buffer) return nullptr;
    std::snprintf(buffer, std::size_t(length) + 1, format, args...);
    return buffer;
}
} // namespace

const char* error_message(uint32_t n) {
    for (const auto& entry : messages)
        if (entry.number == n) return entry.text;
    return "Unprintable error";
}

error_location current_error_location() {
    // These are three separate loads, not one snapshot; they agree because the same thread stores
    // and reads them.
    return {error_line.load(), error_included_line.load(), error_included_name.load()};
}

bool format_error_dialog(uint32_t e, const error_location& location, error_dialog& out) {
    out.critical = e >= 300 && e <= 313;
    const bool included = location.included_line != 0;
    const unsigned shown_line = unsigned(included ? location.included_line : location.line);
    const char* place = included && location.included_name ? location.included_name : "main module";
    out.text = format_exact("Line: %u (in %s)\n%s%s", shown_line, place, error_message(e),
                            out.critical ? "" : "\nContinue?");
    out.caption = format_exact("%s%u", out.critical ? "Critical Error #" : "Unhandled Error #", unsigned(e));
    if (out.text && out.caption) return true;
    // One of the two may have been allocated; free ignores the null one. Clearing both afterwards
    // leaves the caller nothing to release.
    std::free(out.text);
    std::free(out.caption);
    out.text = out.caption = nullptr;
    return false;
}

void report_error() {
    const uint32_t e = pending_error.load();
    error_dialog dialog{};
    // Without its texts the dialog cannot ask anything, so the process ends here.
    if (!format_error_dialog(e, current_error_location(), dialog)) platform::exit_process(0);
    if (dialog.critical) {
        message_box(dialog.text, dialog.caption, platform::box_ok);
        platform::exit_process(0);
    }
    const int32_t answer =
        message_box(dialog.text, dialog.caption, platform::box_yes_no | platform::box_system_modal);
    std::free(dialog.text);
    std::free(dialog.caption);
    if (answer == platform::answer_no) {
        // Must come before parking, which never returns; pending_error also stays set on this
        // path.
        exit_requested.store(1);
        park_program_thread();
    }
    // Reached for every answer but No; without it the same error would be reported again at the
    // next check.
    pending_error.store(0);
}

void statement_check(int32_t line, int32_t included_line, const char* included_name) {
    // Cleared before the flags are polled, so an event raised during the check stays set for the
    // next one. Clearing it at the end could wipe out that event.
    event_pending.store(0);
    // Shutdown is part of the condition so that the loop is entered, and the thread parked, even
    // when nothing is paused. Testing it again on each pass lets a shutdown end a pause.
    while (paused.load() != 0 || shutdown_started.load() != 0) {
        if (shutdown_started.load() != 0) park_program_thread();
        platform::sleep_ms(10);
    }
    if (error_pending()) {
        // The location must be stored before report_error, which takes no arguments and loads it
        // from these words.
        error_line.store(line);
        error_included_line.store(included_line);
        error_included_name.store(included_name);
        report_error();
        return;
    }
    // Not on this system's paths: dispatching key, device and timer traps, none of which is armed.
}

void park_program_thread() {
    // Sets bit 0 and leaves the other bits of the word as they are.
    threads_stopped.fetch_or(1);
    while (shutdown_started.load() == 0)
        platform::sleep_ms(16);
    // Has no exit, which keeps the [[noreturn]] promise that callers rely on.
    for (;;)
        platform::sleep_ms(16);
}

} // namespace zantrel
