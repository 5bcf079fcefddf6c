// The benchmark's screen as the end-to-end suites read it from its window: the texts it prints, its rows
// as one read or two agreeing reads give them, what the screen shows at each moment of a run, and the
// full check of the result screen. Runs on a test's own thread; touches only the windows it is given.
#pragma once
#include "probe.h"

#include <functional>
#include <string>
#include <vector>

namespace zantrel::e2e {

inline const std::string title = "Zantrel";
inline const std::string banner = "Zantrel [Classic][Windows]";
inline const std::string prompt = "Press any key to continue";

using screen_rows = std::vector<std::string>;
using rows_test = std::function<bool(const screen_rows&)>;

// The trimmed text rows of one read of the window, or none when it is not showing a readable screen.
screen_rows rows_of(probe::display& d, probe::window_id w);
// The trimmed text rows once two reads a frame apart agree (a row that differs is probe::changing_row).
screen_rows steady_rows_of(probe::display& d, probe::window_id w);
// Polls rows_of until `ready` accepts a 25-row screen; those rows, or none after timeout_ms.
screen_rows wait_rows(probe::display& d, probe::window_id w, const rows_test& ready, int timeout_ms);

// What a 25-row screen shows; a reading of any other size shows none of it.
bool result_shown(const screen_rows& rows);
// The banner, printed right after the measurement's start, and no result yet. While the measured loop's
// lines cover most of the screen it reads inverted, and two reads of it disagree: a poll of steady rows
// waits for a read with fewer of them.
bool measuring_shown(const screen_rows& rows);
bool prompt_shown(const screen_rows& rows);

// Reads the window until for_ms after `since`, while the measurement should stand paused: what it showed
// that a paused one cannot (the last result row seen, or "no screen" for a read with no 25-row screen),
// or nothing when it showed neither.
std::string shown_while_paused(probe::display& d, probe::window_id w, double since, int for_ms);

// The seconds printed on the result row.
double printed_seconds(const std::string& result_row);

// Rows 1 to 5 as the benchmark prints them, with the measured time on row 5, then empty rows down to
// the last, which holds the prompt or nothing.
void expect_result_screen(const screen_rows& rows, bool with_prompt);

} // namespace zantrel::e2e
