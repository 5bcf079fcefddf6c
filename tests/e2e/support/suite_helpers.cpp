// Helpers the end-to-end suites share to drive a program's window (see suite_helpers.h). Runs on a
// test's own thread.
#include "suite_helpers.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace zantrel::e2e {

using namespace probe;

// Finds programs and drives windows for the suites. The two waits give eventually a lambda that
// asks the display afresh on each poll and wants both numbers to match exactly; the condition is
// tested before the deadline, so a timeout of 0 still checks once.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current directory: "/usr/bin::/bin" tries "./name" second.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

void tap_with(display& d, const std::string& modifier, const std::string& key) {
    key_press(d, modifier);
    key_tap(d, key);
    key_release(d, modifier);
}

bool wait_client_size(display& d, window_id w, int width, int height, int timeout_ms) {
    return eventually(
        [&] {
            const size s = client_size(d, w);
            return s.width == width && s.height == height;
        },
        timeout_ms);
}

bool wait_placed_at(display& d, window_id w, point where, int timeout_ms) {
    return eventually(
        [&] {
            const point now = screen_position(d, w);
            return now.x == where.x && now.y == where.y;
        },
        timeout_ms);
}

} // namespace zantrel::e2e
