// The process as the OS sees it: its executable, its working directory and its end.
#pragma once
#include <string>

namespace zantrel::platform {

// Full path of the running executable; empty when the system cannot tell.
std::string executable_path();
// The working directory; false (and out empty) when it cannot be read.
bool working_directory(std::string& out);
// Changes the working directory; false on failure.
bool change_directory(const std::string& path);
// Flushes standard output streams and ends the process at once, without running static destructors,
// so threads that are still running never see torn-down globals.
[[noreturn]] void exit_process(int code);
// Prepares Xlib for use from several threads; must come before any other X call of the process.
void prepare_x_threads();

} // namespace zantrel::platform
