// Monitors and full screen on Win32. Windows draws every frame itself and has no window manager to ask,
// so the backend plays that part: full screen takes the frame off the window and lays its client area
// over the monitor that holds the window's centre; leaving it puts frame, place and size back as they were.
#include "platform/monitors.h"

#include "platform/win32/win32_window.h"

namespace zantrel::platform {

namespace {
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list_address) {
    auto& list = *reinterpret_cast<monitor_list*>(list_address);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (list.count < monitors_max && GetMonitorInfoA(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        if (r.right > r.left && r.bottom > r.top)
            list.rects[list.count++] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    return TRUE;
}

// What full screen must give back (window thread only).
struct windowed_state {
    bool saved = false;
    LONG_PTR style = 0;
    LONG_PTR ex_style = 0;
    RECT frame{};
};
windowed_state windowed;
} // namespace

monitor_list display_monitors() {
    monitor_list list;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    if (list.count == 0) {
        list.rects[0] = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        list.count = 1;
    }
    return list;
}

bool manager_takes_full_screen() {
    return true;
}

window_place window_place_now(uintptr_t window) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    window_place place;
    RECT client{}, frame{};
    if (!hwnd || !GetClientRect(hwnd, &client) || !GetWindowRect(hwnd, &frame)) return place;
    POINT corner{0, 0};
    ClientToScreen(hwnd, &corner);
    place.client = {corner.x, corner.y, client.right - client.left, client.bottom - client.top};
    place.inset_x = corner.x - frame.left;
    place.inset_y = corner.y - frame.top;
    return place;
}

void window_move_resize(uintptr_t window, const screen_rect& request) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    RECT frame{0, 0, request.width, request.height};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, request.x, request.y, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void manager_full_screen(uintptr_t window, bool on) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (!hwnd) return;
    if (on) {
        if (!windowed.saved) {
            windowed.style = GetWindowLongPtrA(hwnd, GWL_STYLE);
            windowed.ex_style = GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
            GetWindowRect(hwnd, &windowed.frame);
            windowed.saved = true;
        }
        // The monitor that holds the centre of the client area, the nearest one if none does.
        RECT client{};
        GetClientRect(hwnd, &client);
        POINT centre{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
        ClientToScreen(hwnd, &centre);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoA(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info)) return;
        const RECT& m = info.rcMonitor;
        SetWindowLongPtrA(hwnd, GWL_STYLE,
                          (windowed.style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | LONG_PTR(WS_POPUP | WS_VISIBLE));
        SetWindowLongPtrA(hwnd, GWL_EXSTYLE,
                          windowed.ex_style & ~LONG_PTR(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME));
        SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        return;
    }
    if (!windowed.saved) return;
    windowed.saved = false;
    SetWindowLongPtrA(hwnd, GWL_STYLE, windowed.style);
    SetWindowLongPtrA(hwnd, GWL_EXSTYLE, windowed.ex_style);
    const RECT& f = windowed.frame;
    SetWindowPos(hwnd, nullptr, f.left, f.top, f.right - f.left, f.bottom - f.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

// Full screen here is the program's own doing: nothing takes the window out of it behind its back.
bool full_screen_left_by_system() {
    return false;
}

} // namespace zantrel::platform
