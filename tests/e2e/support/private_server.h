// A private X server for an end-to-end test that kills or shuts down the display under a program. Made
// and ended on a test's own thread; the server runs in a process group of its own.
#pragma once
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zantrel::e2e {

// The real X servers a program is tried on: Xvfb, and TigerVNC's Xvnc, which a user meets when a VNC
// server restarts under a remote desktop.
enum class server_kind { xvfb, xvnc };

const char* server_program(server_kind kind);
// Failure reports show the kind by its server's name.
void PrintTo(server_kind kind, std::ostream* out);

// A private X server that the test may kill; it picks a free display number itself (-displayfd), so that
// it never meets another server. Killed at the end of its scope.
struct private_server {
    pid_t pid = -1;
    std::string name; // ":N"

    explicit private_server(server_kind kind = server_kind::xvfb,
                            const std::vector<std::string>& extra_arguments = {});
    ~private_server();
    private_server(const private_server&) = delete;
    private_server& operator=(const private_server&) = delete;

    bool running() const { return pid > 0 && !name.empty(); }
    // Sends the signal to the server and reaps it.
    void stop(int signal_number);
};

} // namespace zantrel::e2e
