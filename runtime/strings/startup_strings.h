// The start-up texts as permanent runtime strings: command_line, start_directory and current_directory.
// The text itself is kept by the core (below the strings); these are the runtime-string views of it.
#pragma once

namespace zantrel {

struct rt_string;

// Start-up, after the strings exist and steps 8 to 10 have run: creates the three permanent strings.
void startup_strings_init();
// The permanent strings; the command line follows the removal of a hand-over marker. Program thread.
rt_string* command_line_string();
rt_string* start_directory_string();
rt_string* current_directory_string();

} // namespace zantrel
