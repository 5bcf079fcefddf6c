// A private X server for end-to-end tests (see private_server.h). Runs on a test's own thread.
#include "private_server.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantrel::e2e {

// Starts an X server as a child process and learns its display number through a pipe. The
// constructor forks, the child becomes the server, and the parent reads digits until a newline,
// end of file or the deadline; without digits name stays empty and running() is false. The
// destructor ends the child through stop.
const char* server_program(server_kind kind) {
    return kind == server_kind::xvfb ? "Xvfb" : "Xvnc";
}

void PrintTo(server_kind kind, std::ostream* out) {
    *out << server_program(kind);
}

private_server::private_server(server_kind kind, const std::vector<std::string>& extra_arguments) {
    int channel[2];
    if (pipe(channel) != 0) return;
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(channel[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
        std::vector<std::string> words = {server_program(kind), "-displayfd", std::to_string(channel[1]),
                                          "-nolisten",          "tcp",        "-noreset"};
        if (kind == server_kind::xvfb) {
            words.insert(words.end(), {"-screen", "0", "1024x768x24"});
        } else {
            // No VNC port either (-rfbport -1) and no password: only local X clients come.
            words.insert(words.end(), {"-geometry", "1024x768", "-depth", "24", "-SecurityTypes", "None",
                                       "-rfbport", "-1"});
        }
        words.insert(words.end(), extra_arguments.begin(), extra_arguments.end());
        std::vector<char*> argv;
        // argv points into the strings of words, so words must not change from here until execvp.
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file on the read
    // instead of a wait until the deadline.
    close(channel[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    const double deadline = probe::now_ms() + probe::scaled_ms(10000);
    while (probe::now_ms() < deadline) {
        pollfd ready{channel[0], POLLIN, 0};
        // The short poll lets the loop look at the deadline again about every 100 ms while the
        // server is silent.
        if (poll(&ready, 1, 100) <= 0) continue;
        char c = 0;
        if (read(channel[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(channel[0]);
    if (!number.empty()) name = ":" + number;
}

private_server::~private_server() {
    stop(SIGKILL);
}

// Blocks until the server has exited, so the signal must be one that ends it. Setting pid to -1
// makes a later call, such as the destructor's, do nothing.
void private_server::stop(int signal_number) {
    if (pid <= 0) return;
    kill(pid, signal_number);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace zantrel::e2e
