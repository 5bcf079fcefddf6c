// The program thread's stop at the end of a statement: reporting the pending error, waiting while
// paused and parking once the shutdown has begun.
#pragma once
#include <cstdint>

namespace zantrel {

// Runs after a statement whenever event_pending is set; line is the statement's number.
void statement_check(int32_t line, int32_t included_line, const char* included_name);
// Shows the dialog for pending_error at the stored error location; Yes continues, No ends the program.
void report_error();
// Marks the program thread stopped and sleeps until the process exit ends it.
[[noreturn]] void park_program_thread();

// The location of the error being reported, as statement_check stored it.
struct error_location {
    int32_t line;
    int32_t included_line;
    const char* included_name;
};
error_location current_error_location();

// The dialog's caption and text for error e at location; sets critical for the OK-only errors.
struct error_dialog {
    bool critical;
    char* caption; // owned, exactly measured; free with std::free
    char* text;
};
// Formats the dialog texts; false when a buffer could not be allocated.
bool format_error_dialog(uint32_t e, const error_location& location, error_dialog& out);
// The message table's text for n, or "Unprintable error".
const char* error_message(uint32_t n);

} // namespace zantrel
