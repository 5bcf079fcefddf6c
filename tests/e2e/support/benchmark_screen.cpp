// The benchmark's screen read from its window, for the end-to-end suites (see benchmark_screen.h). Runs
// on a test's own thread.
#include "benchmark_screen.h"

#include "process.h"
#include "screen_text.h"

#include <gtest/gtest.h>

namespace zantrel::e2e {

using namespace probe;

namespace {

screen_rows trimmed(const std::vector<std::string>& read) {
    screen_rows rows;
    for (const auto& row : read)
        rows.push_back(trim_right(row));
    return rows;
}

} // namespace

screen_rows rows_of(display& d, window_id w) {
    return trimmed(screen_text(read_pixels(d, w)));
}

screen_rows steady_rows_of(display& d, window_id w) {
    return trimmed(steady_text(d, w));
}

screen_rows wait_rows(display& d, window_id w, const rows_test& ready, int timeout_ms) {
    const double deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) {
        const auto rows = rows_of(d, w);
        if (rows.size() == 25 && ready(rows)) return rows;
        pause_ms(20);
    }
    return {};
}

bool result_shown(const screen_rows& rows) {
    return rows.size() == 25 && rows[4].rfind("Result: ", 0) == 0;
}

bool measuring_shown(const screen_rows& rows) {
    return rows.size() == 25 && rows[0] == banner && rows[4] != changing_row && !result_shown(rows);
}

bool prompt_shown(const screen_rows& rows) {
    return rows.size() == 25 && rows[24] == prompt;
}

std::string shown_while_paused(display& d, window_id w, double since, int for_ms) {
    std::string shown;
    while (now_ms() - since < for_ms) {
        const auto rows = rows_of(d, w);
        if (rows.size() != 25 || result_shown(rows)) shown = rows.size() == 25 ? rows[4] : "no screen";
        pause_ms(100);
    }
    return shown;
}

double printed_seconds(const std::string& result_row) {
    return std::stod(result_row.substr(std::string("Result:").size()));
}

void expect_result_screen(const screen_rows& rows, bool with_prompt) {
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], banner);
    EXPECT_EQ(rows[1], "Written by the Zantrel developers");
    EXPECT_EQ(rows[2], "Copyright 2026 the Zantrel developers. All rights reserved.");
    EXPECT_EQ(rows[3], "");
    EXPECT_TRUE(result_shown(rows)) << rows[4];
    // A measurement shorter than the timer's tick (about 0.055 s, a fast machine's) prints 0.
    EXPECT_GE(printed_seconds(rows[4]), 0.0) << rows[4];
    for (int r = 5; r < 24; ++r)
        EXPECT_EQ(rows[r], "") << "row " << r + 1;
    EXPECT_EQ(rows[24], with_prompt ? prompt : "");
}

} // namespace zantrel::e2e
