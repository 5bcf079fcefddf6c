// Executable path and working directory on Win32, with the calls and buffer the runtime has always used.
#include "platform/process.h"

#include "platform/win32/win32_window.h"

#include <direct.h>
#include <vector>

namespace zantrel::platform {

std::string executable_path() {
    std::vector<char> buffer(65536);
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), DWORD(buffer.size()));
    // A full buffer means the path was cut short: no path is better than a wrong one.
    if (length == 0 || length >= buffer.size()) return {};
    return std::string(buffer.data(), length);
}

bool working_directory(std::string& out) {
    out.clear();
    // The length first, then the text; the directory can change in between, and then the two disagree.
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return false;
    std::vector<char> buffer(needed);
    const DWORD written = GetCurrentDirectoryA(needed, buffer.data());
    if (written == 0 || written + 1 != needed) return false;
    out.assign(buffer.data(), written);
    return true;
}

bool change_directory(const std::string& path) {
    return _chdir(path.c_str()) == 0;
}

} // namespace zantrel::platform
