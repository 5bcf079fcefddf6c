// The single end of the process. Several threads may meet a reason to end at once (the X server gone
// under the window's connection and the lock-key reader's, a signal, a close): one claim decides which
// of them ends the process, and the others wait for the end where they are. The winner calls nothing
// that another thread could be holding a lock in, apart from a flush of standard output that it skips
// when the stream is busy, and never runs the C library's exit handlers: the window library's closes
// its dead connection there, and static destructors would free memory the other threads still read.
#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace zantrel::platform {

namespace {
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the claim is made inside signal handlers");

constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

[[noreturn]] void wait_for_the_end() {
    for (;;)
        pause();
}

bool claim_the_end() {
    bool expected = false;
    return ending.compare_exchange_strong(expected, true);
}

void write_all(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= size_t(written);
    }
}

// Runs on whichever thread the signal lands on. The first reason to end wins: a signal that comes
// while another thread is ending the process waits for that end.
void on_termination_signal(int signal_number) {
    if (!claim_the_end()) wait_for_the_end();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number); // only if the signal's default action did not end the process
}

// Nothing to do: the write that met the closed peer returns EPIPE to its caller. A handler rather than
// SIG_IGN, so that a program started from this one gets the default action back.
void on_broken_pipe(int) {}
} // namespace

void end_process(int code, const char* line) {
    // A signal handled on this thread from here on would find the end claimed and wait for it, on the
    // very thread that is to bring it: the signals go to the other threads instead.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (!claim_the_end()) wait_for_the_end();
    // Another thread may hold standard output's lock for good (it met the same dead connection inside a
    // print); its unwritten text is then lost rather than the end.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    if (line) write_all(STDERR_FILENO, line);
    _exit(code);
}

void exit_process(int code) {
    end_process(code, nullptr);
}

bool process_ending() {
    return ending.load();
}

void end_on_termination_signals() {
    for (const int signal_number : termination_signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = on_termination_signal;
        sigemptyset(&handler.sa_mask);
        // The other termination signals wait while one is handled, so two never race for the end on
        // one thread.
        for (const int other : termination_signals)
            sigaddset(&handler.sa_mask, other);
        handler.sa_flags = SA_RESTART;
        sigaction(signal_number, &handler, nullptr);
    }
}

void report_broken_pipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction handler {};
    handler.sa_handler = on_broken_pipe;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &handler, nullptr);
}

} // namespace zantrel::platform
