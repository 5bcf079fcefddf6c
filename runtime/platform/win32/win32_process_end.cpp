// The single end of the process on Win32. One claim decides which thread ends the process; the others
// wait where they are. The winner ends it with TerminateProcess: no exit handler, no static destructor and
// no library's detach code runs while the other threads (the window library's among them) still work.
// A windowed program has no console, so a line meant for the user is shown in a box as well, and written
// to standard error when the program was given one.
#include "platform/process.h"

#include "platform/message_box.h"
#include "platform/win32/win32_window.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace zantrel::platform {

namespace {
std::atomic<bool> ending{false};

[[noreturn]] void wait_for_the_end() {
    for (;;)
        Sleep(INFINITE);
}

bool claim_the_end() {
    bool expected = false;
    return ending.compare_exchange_strong(expected, true);
}

// Standard error as the process was given it: a console, a file or a pipe; nothing for a program
// started from the desktop.
void write_to_standard_error(const char* text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD left = DWORD(std::strlen(text));
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(error, text, left, &written, nullptr) || written == 0) return;
        text += written;
        left -= written;
    }
}

void show_line(const char* line) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The line names the program already ("zantrel: ..."); the box says so in its caption instead.
    if (text.rfind("zantrel: ", 0) == 0) text.erase(0, 9);
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    // Through the replaceable front end, so that a test of an end with a line can answer the box itself.
    show_message_box(text, "Zantrel", MB_OK | MB_ICONERROR | MB_TASKMODAL, box_owner::none);
}
} // namespace

void end_process(int code, const char* line) {
    if (!claim_the_end()) wait_for_the_end();
    // Nothing is cut off in the middle of a print here, so both streams can be flushed whole; the C
    // library may hold standard error in a buffer when it is a pipe, and the end runs no exit code that
    // would flush it later.
    std::fflush(stdout);
    std::fflush(stderr);
    if (line) {
        write_to_standard_error(line);
        show_line(line);
    }
    TerminateProcess(GetCurrentProcess(), UINT(code));
    wait_for_the_end(); // the call ends this thread with the rest; it does not come back
}

void exit_process(int code) {
    end_process(code, nullptr);
}

bool process_ending() {
    return ending.load();
}

// Windows sends a windowed program no termination signals: a request to end it comes as a close message
// to its window, which the window layer already turns into the program's ordinary end.
void end_on_termination_signals() {}

// A write to a closed pipe fails with an error on Windows; there is no signal to disarm.
void report_broken_pipes() {}

} // namespace zantrel::platform
