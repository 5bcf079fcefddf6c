// A small process helper for tests: start a program, wait for its end with a timeout, read its exit
// code and what it wrote to standard error.
#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zantrel::probe {

struct spawn_options {
    std::vector<std::string> arguments;                           // after the program path
    std::vector<std::pair<std::string, std::string>> environment; // set in the child
    std::vector<std::string> unset_environment;                   // removed in the child
    std::string working_directory;                                // empty: the test's own
    std::string shell_prefix; // when set, runs `sh -c "<prefix> exec <program> <args>"` (args as $1...)
    // Killed (SIGKILL) when the thread that started it ends, the test killed at its time limit included:
    // for a program that would not end by itself, as a hung emulator ignores every gentler signal.
    bool killed_with_the_test = false;
};

struct child_process {
    pid_t pid = -1;
    pid_t group = -1;        // the child leads a process group of its own, with whatever it forks
    std::string stderr_path; // where the child's standard error goes
};

// Starts program; pid -1 when it could not be started.
child_process spawn(const std::string& program, const spawn_options& options = {});
// The exit code once the child has ended within timeout_ms; nullopt when it is still running (or was
// ended by a signal, reported as 128 + signal).
std::optional<int> wait_exit(child_process& child, int timeout_ms);
// Ends a child that is still running (SIGKILL), with everything left in its process group (a message
// box it forked, say), and reaps it.
void kill_child(child_process& child);
// True while any process of the child's group is left, the child itself or anything it started.
bool group_alive(const child_process& child);
// What the child wrote to standard error so far.
std::string child_stderr(const child_process& child);
// Processor time (user and system) a running process has used so far, in milliseconds; -1 when gone.
double process_cpu_ms(pid_t pid);
// Milliseconds on a monotonic clock, for measuring how long things take.
double now_ms();
// Sleeps the calling thread for ms milliseconds.
void pause_ms(int ms);
// The whole file at path; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

// Sanitized builds run several times slower; deadlines of end-to-end tests stretch by this factor.
constexpr int time_scale = ZANTREL_TIME_SCALE;
constexpr int scaled_ms(int ms) {
    return ms * time_scale;
}

} // namespace zantrel::probe
