// The process's arguments and directories as the runtime keeps them: command_line, start_directory,
// current_directory, and the check for a hand-over marker left by a program that passed control here.
#pragma once
#include <string>

namespace zantrel {

// Stores argc/argv unchanged and builds command_line from arguments 1 to argc - 1.
void set_program_arguments(int argc, char** argv);
int program_argc();
char** program_argv();

// Until runtime strings exist these are plain text; written at start-up before the program thread.
const std::string& command_line();
const std::string& start_directory();
const std::string& current_directory();

// Arguments 1 to argc - 1 joined by single spaces, unquoted.
std::string join_arguments(int argc, char** argv);
// The folder part of an executable path: cut before the last '\\' or '/', or after a last ':'.
std::string executable_folder(const std::string& path);
// Start-up steps 8 and 9: records start_directory, moves to the executable's folder, records
// current_directory. An unreadable directory leaves error 51 pending.
void enter_executable_folder();

// The hand-over file name the marker at the end of text names, or empty when there is no marker.
std::string handover_file_name(const std::string& text);
// Removes a hand-over marker and the space before it from text; false when there is none.
bool strip_handover_marker(std::string& text);
// Called by the main module before its first statement. Not on this system's paths: reading the named
// file, which belongs to the file services; it is left untouched.
void chain_handover_check();

} // namespace zantrel
