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
// Every end of the process goes through here: the first thread to arrive flushes standard output,
// writes `line` (when not null, one line ending in a newline) to standard error and ends the process at
// once with `code`, running no exit handlers or static destructors, so threads that are still running
// never see torn-down globals and nothing touches a connection that is already dead. Any thread that
// arrives later stays here for good: the process is ending under it.
[[noreturn]] void end_process(int code, const char* line);
// end_process without a line.
[[noreturn]] void exit_process(int code);
// True once a thread has begun to end the process.
bool process_ending();
// Makes the termination signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) end the process through the same
// single end, with the signal's own default action (so a parent still sees which signal ended it). A
// signal the process was started with ignored stays ignored.
void end_on_termination_signals();
// Makes a write to a socket or pipe whose reader has gone fail with EPIPE instead of ending the process
// by SIGPIPE: a write to a dead X server is then reported by Xlib as the lost connection it is, and ends
// the process through the single end with its line. Left alone when the process was started with SIGPIPE
// ignored.
void report_broken_pipes();

} // namespace zantrel::platform
