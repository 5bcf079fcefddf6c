// What the probe sees of window management: a window's ICCCM and EWMH properties, the stacking order
// and the keyboard focus, and the requests a user makes through a window manager (maximise, close, a
// click on a title-bar button). With it a tiny manager of the probe's own that keeps every window at
// one size, the way a tiling manager does.
#pragma once
#include "probe.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zantrel::probe {

// True while a window manager runs on the display (some client redirects the root's children).
bool window_manager_running(display& d);
// True once the running manager advertises itself the EWMH way (_NET_SUPPORTING_WM_CHECK).
bool ewmh_manager_ready(display& d);
// True once the manager shows new windows: a small window of the probe's own, mapped, became viewable
// within timeout_ms. A manager may advertise itself before it handles requests: openbox, just started,
// leaves the first window mapped after that unshown until more traffic reaches it, and a program's
// window or box would then wait for the next one.
bool manager_shows_new_windows(display& d, int timeout_ms);

// The root window's properties, and the removal of those added since: a manager that ends leaves its
// EWMH properties on the root (_NET_SUPPORTING_WM_CHECK naming a window that is gone), and a program
// started afterwards would take them for a running manager.
std::vector<unsigned long> root_properties(display& d);
void remove_root_properties_added_since(display& d, const std::vector<unsigned long>& before);

// WM_TRANSIENT_FOR, or 0 when the window has none.
window_id transient_for(display& d, window_id w);
// WM_CLASS as {instance, class}; empty strings when absent.
std::pair<std::string, std::string> window_class(display& d, window_id w);
// Names of the atoms in an ATOM-list property (_NET_WM_STATE, _NET_WM_WINDOW_TYPE).
std::vector<std::string> atom_list(display& d, window_id w, const std::string& property);
// One UTF8_STRING property (empty when absent), e.g. _OB_APP_CLASS.
std::string utf8_property(display& d, window_id w, const std::string& property);

// The window's size limits from WM_NORMAL_HINTS: {min, max}; nullopt when it sets none.
struct size_limits {
    size minimum, maximum;
};
std::optional<size_limits> window_size_limits(display& d, window_id w);

// The window that has the keyboard focus (0 for none, 1 for pointer-root).
window_id input_focus(display& d);
// True when the focus is on w or inside it.
bool has_focus(display& d, window_id w);
// The child of the root that holds w: the manager's frame, or w itself on a bare server.
window_id top_level_of(display& d, window_id w);
// True when a's top-level window is stacked above b's.
bool stacked_above(display& d, window_id a, window_id b);
// Position of a window's client area on the screen.
struct point {
    int x = 0;
    int y = 0;
};
point screen_position(display& d, window_id w);
// True when no part of the window's client area lies on the screen.
bool off_the_screen(display& d, window_id w);

// Asks the manager to maximise the window both ways, as the title bar's button or `wmctrl` would.
void request_maximise(display& d, window_id w);
// Asks the manager to close the window (_NET_CLOSE_WINDOW), as a taskbar or pager would.
void request_close_through_manager(display& d, window_id w);
// The screen position of the rightmost button in the title bar the manager drew for w: its close button.
std::optional<point> title_bar_close_button(display& d, window_id w);
// Moves the pointer and clicks the first button there (XTest).
void click_at(display& d, point p);

// Counts ConfigureNotify events of a window while it runs, on a connection of its own.
class configure_counter {
  public:
    configure_counter(window_id w);
    ~configure_counter();
    configure_counter(const configure_counter&) = delete;
    configure_counter& operator=(const configure_counter&) = delete;
    // Events seen so far (reads what has arrived).
    int count();

  private:
    display own_;
    window_id window_;
    int count_ = 0;
};

// A window manager of the probe's own that keeps every window at one size, as a tiling manager does:
// it maps windows at that size and refuses every resize, telling the window so with a synthetic
// ConfigureNotify (or silently, when asked). It serves the display on a thread of its own while the
// object lives; running() is false when another manager already runs.
class fixed_size_manager {
  public:
    fixed_size_manager(int width, int height, bool answer_refusals);
    ~fixed_size_manager();
    fixed_size_manager(const fixed_size_manager&) = delete;
    fixed_size_manager& operator=(const fixed_size_manager&) = delete;
    bool running() const { return running_; }
    // The resize and move requests refused so far.
    int refused() const { return refused_.load(); }

  private:
    void serve();
    display own_;
    int width_, height_;
    bool answer_refusals_;
    bool running_ = false;
    std::atomic<int> refused_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zantrel::probe
