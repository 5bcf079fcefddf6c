// Permanent runtime strings over the core's start-up texts. Created on the window thread before the
// program thread exists; afterwards only the program thread reads (and refreshes) them.
#include "strings/startup_strings.h"

#include "core/program_arguments.h"
#include "strings/strings.h"

#include <string>

namespace zantrel {

namespace {
rt_string* command_line_permanent = nullptr;
rt_string* start_directory_permanent = nullptr;
rt_string* current_directory_permanent = nullptr;
std::size_t command_line_length_seen = 0;

// A permanent string holding text (assigned from a temporary view over it).
void assign_text(rt_string*& target, const std::string& text) {
    if (!target) target = string_new(0, false);
    if (!target) return;
    string_assign(target, string_from_bytes(text.data(), int32_t(text.size())));
}
} // namespace

void startup_strings_init() {
    assign_text(start_directory_permanent, start_directory());
    assign_text(current_directory_permanent, current_directory());
    assign_text(command_line_permanent, command_line());
    command_line_length_seen = command_line().size();
}

rt_string* command_line_string() {
    // The hand-over check only ever shortens the text.
    if (command_line().size() != command_line_length_seen) {
        assign_text(command_line_permanent, command_line());
        command_line_length_seen = command_line().size();
    }
    return command_line_permanent;
}

rt_string* start_directory_string() {
    return start_directory_permanent;
}
rt_string* current_directory_string() {
    return current_directory_permanent;
}

} // namespace zantrel
