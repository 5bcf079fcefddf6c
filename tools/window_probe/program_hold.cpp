// Holding a program's measurement on Linux: the program thread found in /proc, moved with its affinity
// and priority beside spinning processes of the test's own, and given both back.
#include "program_hold.h"

#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantrel::probe {

namespace {

// Two spinners leave the held thread, at the lowest priority, under a hundredth of their processor.
constexpr int spinner_count = 2;
constexpr int lowest_priority = 19;

std::string task_path(pid_t pid, pid_t tid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + file;
}

long pid_limit() {
    long limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    return limit > 0 ? limit : 32768;
}

// Whether the thread blocks the termination signals, which the runtime's threads take; nullopt once
// it is gone.
std::optional<bool> blocks_termination(pid_t pid, pid_t tid) {
    std::ifstream status(task_path(pid, tid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (blocked >> (SIGTERM - 1)) & 1;
    }
    return std::nullopt;
}

// The process's threads but its first, in the order they were started: thread ids are handed out in
// turn, wrapping at the system's limit, so their distance from the process's id, counted around that
// limit, is that order.
std::vector<pid_t> started_threads(pid_t pid) {
    std::vector<std::pair<long, pid_t>> found;
    if (DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        const long limit = pid_limit();
        while (const dirent* entry = readdir(tasks)) {
            const pid_t tid = pid_t(std::atoi(entry->d_name));
            if (tid > 0 && tid != pid)
                found.emplace_back(((long(tid) - long(pid)) % limit + limit) % limit, tid);
        }
        closedir(tasks);
    }
    std::sort(found.begin(), found.end());
    std::vector<pid_t> threads;
    for (const auto& [distance, tid] : found)
        threads.push_back(tid);
    return threads;
}

// The first thread the process started after its own first one, not counting threads that keep the
// termination signals blocked, as a sanitizer's background thread does (its runtime starts one just
// before the program's first); -1 while that is not known yet. Every new thread blocks all signals for
// a moment as it starts, so a thread is passed over only once it has blocked them for a while.
pid_t program_thread(pid_t pid, std::map<pid_t, double>& blocking_since) {
    constexpr double for_good_ms = 200;
    for (const pid_t tid : started_threads(pid)) {
        const auto blocks = blocks_termination(pid, tid);
        if (!blocks) continue;
        if (!*blocks) return tid;
        const double since = blocking_since.emplace(tid, now_ms()).first->second;
        if (now_ms() - since < for_good_ms) return -1;
    }
    return -1;
}

// A process of the test's that spins on one processor until it is killed, or the test ends.
pid_t start_spinner(int processor) {
    const pid_t parent = getpid();
    const pid_t spinner = fork();
    if (spinner != 0) return spinner;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    sched_setaffinity(0, sizeof one, &one);
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
}

// The leader of an ending process exits first and waits as a zombie for the rest of its threads.
bool process_ending(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

} // namespace

program_hold::program_hold(pid_t pid, int timeout_ms) : pid_(pid) {
    const double deadline = now_ms() + timeout_ms;
    std::map<pid_t, double> blocking_since;
    while ((thread_ = program_thread(pid, blocking_since)) < 0) {
        if (process_ending(pid)) {
            failure_ = "the program ended before it started its program thread";
            return;
        }
        if (now_ms() >= deadline) {
            failure_ = "the program started no program thread within " + std::to_string(timeout_ms) + " ms";
            return;
        }
        pause_ms(1);
    }
    const auto failed = [&](const std::string& what) {
        failure_ = what + " of thread " + std::to_string(thread_) + ": " + std::strerror(errno);
        for (const pid_t spinner : spinners_) {
            kill(spinner, SIGKILL);
            waitpid(spinner, nullptr, 0);
        }
        spinners_.clear();
    };
    if (sched_getaffinity(thread_, sizeof processors_, &processors_) != 0) {
        failed("cannot read the processors");
        return;
    }
    errno = 0;
    priority_ = getpriority(PRIO_PROCESS, id_t(thread_));
    if (errno != 0) {
        failed("cannot read the priority");
        return;
    }
    int processor = 0;
    while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &processors_))
        ++processor;
    for (int i = 0; i < spinner_count; ++i) {
        const pid_t spinner = start_spinner(processor);
        if (spinner < 0) {
            failed("cannot start a process to crowd the processor");
            return;
        }
        spinners_.push_back(spinner);
    }
    cpu_set_t& one = held_on_;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(thread_, sizeof one, &one) != 0) {
        failed("cannot move to one processor");
        return;
    }
    if (setpriority(PRIO_PROCESS, id_t(thread_), lowest_priority) != 0) {
        const int error = errno;
        sched_setaffinity(thread_, sizeof processors_, &processors_);
        errno = error;
        failed("cannot lower the priority");
        return;
    }
    holding_.store(true);
    watcher_ = std::thread([this] { watch_for_the_end(); });
}

program_hold::~program_hold() {
    release();
    stop_watching_.store(true);
    if (watcher_.joinable()) watcher_.join();
}

// A thread held back would also be slow to end with its process: once the process ends, it is let go.
// Until then the hold is kept: a thread caught as it starts may still be set up by its program's own
// run-time, and Wine's gives each new thread its process's processors once the thread has announced
// itself, which undid the hold now and then (the measurement then ran at full speed beside it).
void program_hold::watch_for_the_end() {
    while (!stop_watching_.load()) {
        if (process_ending(pid_)) {
            release();
            return;
        }
        keep_holding();
        pause_ms(2);
    }
}

void program_hold::keep_holding() {
    std::lock_guard<std::mutex> lock(releasing_);
    if (!holding_.load()) return;
    cpu_set_t now;
    if (sched_getaffinity(thread_, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &held_on_))
        sched_setaffinity(thread_, sizeof held_on_, &held_on_);
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, id_t(thread_));
    if (errno == 0 && priority != lowest_priority) setpriority(PRIO_PROCESS, id_t(thread_), lowest_priority);
}

void program_hold::release() {
    std::lock_guard<std::mutex> lock(releasing_);
    if (!holding_.load()) return;
    sched_setaffinity(thread_, sizeof processors_, &processors_);
    setpriority(PRIO_PROCESS, id_t(thread_), priority_); // refused without the privilege to raise it
    for (const pid_t spinner : spinners_) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
    spinners_.clear();
    holding_.store(false);
}

double window_thread_lag_ms() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(250.0 * load / cores, 250.0, 600.0);
}

// A held thread is still there: one that went while the program runs on was none of the program's own
// (a thread of a loader that gave way to the program, say), and one that went with the program is free.
bool program_hold::held() const {
    return holding_.load() && access(task_path(pid_, thread_, "stat").c_str(), F_OK) == 0;
}

double program_hold::thread_cpu_ms() const {
    if (thread_ < 0) return -1;
    std::ifstream schedstat(task_path(pid_, thread_, "schedstat"));
    double on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) return on_cpu_ns / 1e6;
    return -1;
}

} // namespace zantrel::probe
