// End-to-end test of ./run.sh as a user on a machine without a display meets it: it builds, runs the
// benchmark on a virtual display of its own, prints the screen's text with the result, answers the key
// prompts and ends with the program's exit code. Progress goes to stderr, never into the text.
#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    EXPECT_GT(std::stod(seconds), 0.0) << lines[4];
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(run.err.find("building"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("measuring"), std::string::npos) << run.err;
}
