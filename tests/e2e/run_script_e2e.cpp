// End-to-end test of ./run.sh as a user on a machine without a display meets it: it builds, runs the
// benchmark on a virtual display of its own, prints the screen's text with the result, answers the key
// prompts and ends with the program's exit code. Progress goes to stderr, never into the text, also while
// missing packages are installed; and two runs that both find packages missing install one after the
// other.
#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct finished_script {
    std::string out;
    std::string err;
    int exit_code = -1;
};

// Runs a shell command line to its end with standard output captured and standard error in a file.
finished_script run_shell(const std::string& command) {
    finished_script done;
    const std::string err_path = "/tmp/zantrel_run_script_stderr_" + std::to_string(getpid());
    FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
    if (!pipe) return done;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        done.out.append(buffer, n);
    const int status = pclose(pipe);
    done.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_path);
    done.err.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(err_path.c_str());
    return done;
}

} // namespace

TEST(run_script, without_a_display_prints_the_banner_and_the_result_and_ends_with_exit_code_zero) {
    const auto run = run_shell("cd '" ZANTREL_SOURCE_DIR "' && env -u DISPLAY ./run.sh </dev/null");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << "standard output was:\n" << run.out;
    EXPECT_EQ(lines[0], "Zantrel [Classic][Windows]");
    EXPECT_EQ(lines[1], "Written by the Zantrel developers");
    EXPECT_EQ(lines[2], "Copyright 2026 the Zantrel developers. All rights reserved.");
    EXPECT_EQ(lines[3], "");
    ASSERT_EQ(lines[4].rfind("Result: ", 0), 0u) << lines[4];
    // The seconds as the runtime prints a positive number: a leading space, then digits.
    const std::string seconds = lines[4].substr(8);
    EXPECT_EQ(seconds.find_first_not_of(" .0123456789"), std::string::npos) << lines[4];
    // A measurement shorter than the timer's tick (about 0.055 s, a fast machine's) prints 0.
    EXPECT_GE(std::stod(seconds), 0.0) << lines[4];
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(run.err.find("building"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("measuring"), std::string::npos) << run.err;
}

namespace {

// A folder of stand-ins for the package tools, put first on the PATH: every package is reported missing,
// and "apt-get" talks on standard output as the real one does, takes a second and logs its calls.
struct package_tool_stand_ins {
    std::string folder = "/tmp/zantrel_package_tools_" + std::to_string(getpid());
    std::string log = folder + "/apt-get.log";

    package_tool_stand_ins() {
        std::filesystem::create_directories(folder);
        write("dpkg-query", "printf 'deinstall ok config-files'\n");
        write("id", "echo 0\n");
        const std::string to_log = " >>'" + log + "'\n";
        write("apt-get", "echo \"start $*\"" + to_log +
                             "echo 'Reading package lists... Done'\nsleep 1\necho end" + to_log);
    }
    ~package_tool_stand_ins() { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& body) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // The shell words that run the dependency check with the stand-ins (and a lock of its own).
    std::string ensure_deps() const {
        return "env PATH='" + folder + ":'\"$PATH\" TMPDIR='" + folder +
               "' bash '" ZANTREL_SOURCE_DIR "/tools/ensure_deps.sh'";
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

} // namespace

TEST(run_script, installing_missing_packages_prints_nothing_on_standard_output) {
    package_tool_stand_ins tools;
    const auto run = run_shell(tools.ensure_deps() + " </dev/null");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Reading package lists"), std::string::npos) << run.err;
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 4u); // update, then install
    EXPECT_NE(calls[0].find("update"), std::string::npos) << calls[0];
    EXPECT_NE(calls[2].find("install -y"), std::string::npos) << calls[2];
    for (const std::string& call : {calls[0], calls[2]})
        EXPECT_NE(call.find("DPkg::Lock::Timeout="), std::string::npos) << "apt-get must wait for the lock";
}

TEST(run_script, a_second_installation_started_during_the_first_waits_for_it) {
    package_tool_stand_ins tools;
    const auto run = run_shell("(" + tools.ensure_deps() + " & sleep 0.3; " + tools.ensure_deps() +
                               "; second=$?; wait $!; first=$?; exit $((first + second)))");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Four apt-get calls, each ending before the next begins.
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 8u);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].rfind(i % 2 ? "end" : "start", 0), 0u) << "call " << i << ": " << calls[i];
}
