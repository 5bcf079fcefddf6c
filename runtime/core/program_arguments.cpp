// Arguments, directories and the hand-over marker. The texts are written by start-up on the window
// thread before the program thread is created, then only by the program thread.
#include "core/program_arguments.h"

#include "core/errors.h"
#include "platform/process.h"

#include <cstring>

namespace zantrel {

namespace {
// Keeps argv, the joined command line and two directory texts, and can cut a trailing marker off
// the command line. set_program_arguments fills that line and chain_handover_check edits it in
// place, so the check matters only after the arguments are stored. The accessors hand out
// references, so a caller holding one sees later changes.
int stored_argc = 0;
char** stored_argv = nullptr;
std::string command_line_text;
std::string start_directory_text;
std::string current_directory_text;

constexpr const char handover_tag[] = "(unique-tag:=/@*$+-)chain";
constexpr std::size_t handover_length = 32; // tag, three characters, ".tmp"
} // namespace

std::string join_arguments(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        if (argv[i]) joined += argv[i];
    }
    return joined;
}

void set_program_arguments(int argc, char** argv) {
    stored_argc = argc;
    stored_argv = argv;
    command_line_text = join_arguments(argc, argv);
}

int program_argc() {
    return stored_argc;
}
char** program_argv() {
    return stored_argv;
}
const std::string& command_line() {
    return command_line_text;
}
const std::string& start_directory() {
    return start_directory_text;
}
const std::string& current_directory() {
    return current_directory_text;
}

std::string executable_folder(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '\\' || c == '/') return path.substr(0, i);
        if (c == ':') return path.substr(0, i + 1);
    }
    return path;
}

void enter_executable_folder() {
    // Read before the move below, which changes what working_directory reports.
    if (!platform::working_directory(start_directory_text)) raise_error(51);
    platform::change_directory(executable_folder(platform::executable_path()));
    if (!platform::working_directory(current_directory_text)) raise_error(51);
}

std::string handover_file_name(const std::string& text) {
    const std::size_t n = text.size();
    // Guards the unsigned subtractions below, which would wrap for shorter text.
    if (n < handover_length) return {};
    if (text.compare(n - 4, 4, ".tmp") != 0) return {};
    if (text.compare(n - 32, std::strlen(handover_tag), handover_tag) != 0) return {};
    // The last 12 characters start inside the tag, at its "chain": a marker ending in chain123.tmp
    // yields chain123.tmp.
    return text.substr(n - 12);
}

bool strip_handover_marker(std::string& text) {
    if (handover_file_name(text).empty()) return false;
    std::size_t keep = text.size() - handover_length;
    // For "a b", a space and the marker, 36 characters in all, keep goes from 4 to 3 and "a b"
    // remains.
    if (keep > 0 && text[keep - 1] == ' ') --keep;
    text.erase(keep);
    return true;
}

void chain_handover_check() {
    strip_handover_marker(command_line_text);
}

} // namespace zantrel
