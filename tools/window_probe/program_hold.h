// Holding a program's measurement for a test: its program thread slowed to a crawl on a crowded
// processor while the rest of the program runs as always.
//
// The main module runs on the program thread, the first thread the process starts; the window, its
// frames, its keys and the program's end run on the others. A test that must act while the program
// measures holds that one thread from the program's start (it waits for the window then, using no
// processor): the thread is moved to one processor beside processes that spin there, at the lowest
// priority, where it gets about a hundredth of a core, so a measurement that takes 0.03 s on a fast
// machine lasts seconds. The keys, closes and frames the test meets are the shipped program's own, at
// their own speed. The test releases the hold once its action has landed; a process that ends while held
// (a close, a lost display) is released at once, so its threads end as promptly as they would unheld.
#pragma once
#include <atomic>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zantrel::probe {

class program_hold {
  public:
    // Waits up to timeout_ms for the process to start its program thread, and holds it.
    program_hold(pid_t pid, int timeout_ms);
    ~program_hold();
    program_hold(const program_hold&) = delete;
    program_hold& operator=(const program_hold&) = delete;

    // True while the thread is held.
    bool held() const;
    // Why the thread could not be held; empty when it was.
    const std::string& failure() const { return failure_; }
    // The held thread's id, -1 when none was found.
    pid_t thread() const { return thread_; }
    // Processor time the held thread has used so far, in milliseconds; -1 once it is gone.
    double thread_cpu_ms() const;
    // Gives the thread its processors back, and its priority where the system lets this process raise
    // it again (as root); otherwise it keeps the lowest, which an idle machine does not hold back.
    void release();

  private:
    void watch_for_the_end();
    // Puts the held thread back on its one processor, at the lowest priority, where something moved it.
    void keep_holding();

    pid_t pid_ = -1;
    pid_t thread_ = -1;
    cpu_set_t processors_{};
    cpu_set_t held_on_{};
    int priority_ = 0;
    std::vector<pid_t> spinners_;
    std::string failure_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> stop_watching_{false};
    std::mutex releasing_;
    std::thread watcher_;
};

// How long the window thread may lag behind the keys and closes a test sends, a frame included; longer on
// a busy machine. A test that holds the measurement keeps it held this long after its last key or close,
// so that they land in it.
double window_thread_lag_ms();

} // namespace zantrel::probe
