// Process helper on POSIX: fork and exec with the standard error sent to a temporary file.
#include "process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zantrel::probe {

// Starts a program as the leader of its own process group with standard error in a temporary file,
// then polls, kills or measures it. spawn fills a child_process that the later calls share:
// wait_exit and kill_child set its pid to -1 once the child is reaped, while group stays, so
// leftover descendants can still be found and killed. Timeouts run on now_ms.
child_process spawn(const std::string& program, const spawn_options& options) {
    child_process child;
    char pattern[] = "/tmp/zantrel_child_stderr_XXXXXX";
    const int error_fd = mkstemp(pattern);
    if (error_fd < 0) return child;
    child.stderr_path = pattern;

    std::vector<std::string> words;
    if (!options.shell_prefix.empty()) {
        // The shell takes the word after the command string as $0 and the rest as $1 onwards, so
        // paths and arguments with spaces are not parsed again. exec keeps the process id, so
        // child.pid ends up naming the program, not the shell.
        words = {"/bin/sh", "-c", options.shell_prefix + " exec \"$0\" \"$@\"", program};
    } else {
        words = {program};
    }
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    // These pointers refer into words, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (options.killed_with_the_test) {
            // The request comes before the parent check: a parent ending between the two would
            // otherwise go unnoticed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127); // the test ended before the request was made
        }
        // The child starts as a program started from a terminal would, whatever the test runner inherited.
        for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE})
            signal(signal_number, SIG_DFL);
        // A blocked signal mask survives execv, so it is emptied here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(error_fd, 2);
        close(error_fd);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        // Removal comes first, so a name in both lists ends up set.
        for (const auto& name : options.unset_environment)
            unsetenv(name.c_str());
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        // A failure here or in execv reaches the caller as an ordinary exit code, 126 or 127, not
        // as pid -1.
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(error_fd);
    if (pid > 0) setpgid(pid, pid); // also here, so the group exists whichever side runs first
    child.pid = pid;
    child.group = pid;
    return child;
}

std::optional<int> wait_exit(child_process& child, int timeout_ms) {
    if (child.pid <= 0) return std::nullopt;
    const double deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by SIGKILL (9) gives 137.
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return std::nullopt;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so a timeout of 0 still polls once.
        if (now_ms() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void kill_child(child_process& child) {
    // A negative id signals the whole group, even when the leader was already reaped.
    if (child.group > 0) kill(-child.group, SIGKILL);
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.pid = -1;
}

bool group_alive(const child_process& child) {
    // Signal 0 delivers nothing and only tests for existence; an ended child not yet reaped still
    // counts.
    return child.group > 0 && kill(-child.group, 0) == 0;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string child_stderr(const child_process& child) {
    return read_whole_file(child.stderr_path);
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double process_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    // Fields after the name, which may hold spaces: state is the 3rd field, utime and stime the 14th and
    // 15th.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the parenthesis and the space, so the first word read is field 3.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int number = 3; number <= 15 && rest >> field; ++number) {
        if (number == 14) user = std::stoull(field);
        if (number == 15) system = std::stoull(field);
    }
    // Clock ticks to milliseconds: 30 ticks at 100 per second give 300.
    return double(user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zantrel::probe
