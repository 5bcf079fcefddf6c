// The window probe: looks at and drives a program's window on an X display the way a person would,
// for end-to-end tests and scripts. Finds windows by title, reads their size and pixels, types keys
// through XTest and asks a window to close.
#pragma once
#include "screen_text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zantrel::probe {

using window_id = unsigned long;

// A connection to the display named by DISPLAY (or the given name). Closed on destruction.
class display {
  public:
    explicit display(const char* name = nullptr);
    ~display();
    display(const display&) = delete;
    display& operator=(const display&) = delete;
    bool connected() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }

  private:
    void* handle_;
};

// Titles of every window on the display that has one.
std::vector<std::string> window_titles(display& d);
// The first window whose title is exactly title, waiting up to timeout_ms for it to appear and be mapped.
std::optional<window_id> find_window(display& d, const std::string& title, int timeout_ms);
// True when no window of that title exists any more (waits up to timeout_ms).
bool wait_window_gone(display& d, const std::string& title, int timeout_ms);
// The window's current title.
std::string window_title(display& d, window_id w);

struct size {
    int width = 0;
    int height = 0;
};
// The window's client-area size.
size client_size(display& d, window_id w);
// The client area's pixels, top row first, 0xRRGGBB.
rgb_picture read_pixels(display& d, window_id w);

// Reading a screen that a test asserts on. The runtime makes its frames from the program's screen
// without a lock, so one frame may catch a character between two states (a '?' where an 'X' is being
// drawn) and the next shows it whole: a row counts once two reads steady_gap_ms apart, longer than the
// runtime takes to make and show a frame, give the same text. A row whose two reads differ (being
// drawn, or changing all the time as the measured loop's lines do) is given as changing_row, which no
// screen can read as: screen_text never gives a control character.
constexpr int steady_gap_ms = 70;
inline const std::string changing_row = "\x7f";
using text_reader = std::function<std::vector<std::string>(const rgb_picture&)>;
// The rows `read` finds in the window's pixels in two reads a gap apart, the second read's with each row
// that differs from the first's given as changing_row; none when the two reads have different numbers
// of rows (the window was resized in between) or the window shows nothing readable.
std::vector<std::string> steady_reading(display& d, window_id w, const text_reader& read);
// The same with screen_text's rows, untrimmed (cell_height as there).
std::vector<std::string> steady_text(display& d, window_id w, int cell_height = 0);
// Polls steady_text until `ready` accepts a screen of 25 rows, each trimmed on the right; those rows, or
// none after timeout_ms.
std::vector<std::string> wait_steady_text(display& d, window_id w,
                                          const std::function<bool(const std::vector<std::string>&)>& ready,
                                          int timeout_ms, int cell_height = 0);

// Starts watching for windows being shown; call before starting the program to be watched.
void watch_new_windows(display& d);
struct mapped_window {
    window_id id = 0;
    std::string title; // the title it had when it was shown
};
// The next window shown on the display since watch_new_windows, with its title at that moment.
std::optional<mapped_window> next_mapped_window(display& d, int timeout_ms);

// Gives the window the keyboard focus (there may be no window manager to do it).
void focus(display& d, window_id w);
// Presses or releases the key named by an X keysym name ("a", "Return", "Escape", "Control_L", "Pause").
bool key_press(display& d, const std::string& keysym);
bool key_release(display& d, const std::string& keysym);
// Press then release.
bool key_tap(display& d, const std::string& keysym);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
void request_close(display& d, window_id w);

// Holds the modifiers in the order given, presses and releases the key, then lets the modifiers go in
// reverse order; no pause between the events.
bool key_chord(display& d, const std::vector<std::string>& modifiers, const std::string& keysym);
// Holds the key down for hold_ms with the keyboard's auto-repeat made fast (first repeat after 10 ms, then
// one every 2 ms), so the window gets a burst of repeated key-downs; the repeat rate is restored after.
bool key_auto_repeat(display& d, const std::string& keysym, int hold_ms);
// Resizes the window, and moves it as well, the way a user or a window manager would.
void resize_window(display& d, window_id w, int width, int height);
void move_resize_window(display& d, window_id w, int x, int y, int width, int height);
// Moves the window without resizing it.
void move_window(display& d, window_id w, int x, int y);

} // namespace zantrel::probe
