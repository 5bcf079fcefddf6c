// End-to-end test of ./run.sh as a user on a machine without a display meets it: it builds, runs the
// benchmark on a virtual display of its own, prints the screen's text with the result, answers the key
// prompts and ends with the program's exit code. Progress goes to stderr, never into the text.
#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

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
    const std::regex screen("Zantrel \\[Classic\\]\\[Windows\\]\n"
                            "Written by the Zantrel developers\n"
                            "Copyright 2026 the Zantrel developers\\. All rights reserved\\.\n"
                            "\n"
                            "Result: +\\.?[0-9]+(\\.[0-9]+)?\n");
    EXPECT_TRUE(std::regex_match(run.out, screen)) << "standard output was:\n" << run.out;
    EXPECT_NE(run.err.find("building"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("measuring"), std::string::npos) << run.err;
}
