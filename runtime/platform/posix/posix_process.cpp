// Module platform (floor 0) -- the only code that knows Linux, X11 and the C library's quirks.
//   Owns:  threads, sleeps and the wall clock, message boxes, key-lock and modifier state, raw X key
//          events and window hints, x87 precision, signals, the executable path and process exit.
//   Runs:  on whichever thread calls it; each function says when it must be a particular one.
//   Touches: the operating system only; it includes nothing of the runtime above it.
//
// Executable path, working directory and process exit on Linux.
#include "platform/process.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace zantrel::platform {

std::string executable_path() {
    std::vector<char> buffer(65536);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::string(buffer.data(), std::size_t(length));
}

bool working_directory(std::string& out) {
    out.clear();
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            out = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool change_directory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

} // namespace zantrel::platform
