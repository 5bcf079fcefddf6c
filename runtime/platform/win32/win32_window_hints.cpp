// The size the program's window wants, kept by the window itself: our window procedure answers
// WM_GETMINMAXINFO with that size as both the least and the most the frame may be dragged to, so the user
// is not offered a resize the program would undo. The limits are the client area's; the frame around it
// is added for the window's present style. Class names are an X matter: Windows has nothing to set.
#include "platform/window_manager_hints.h"

#include "platform/win32/win32_window.h"

#include <atomic>

namespace zantrel::platform {

namespace {
// Width and height in one word, so that the window procedure never reads half of a change.
std::atomic<uint64_t> limits{0};
} // namespace

void window_identity_set(uintptr_t) {}

void window_size_limits(uintptr_t window, int32_t width, int32_t height) {
    limits.store((uint64_t(uint32_t(width)) << 32) | uint32_t(height));
}

bool win32::size_limits_apply(HWND window, MINMAXINFO* info) {
    const uint64_t both = limits.load();
    const LONG width = LONG(both >> 32), height = LONG(uint32_t(both));
    if (width <= 0 || height <= 0) return false;
    RECT frame{0, 0, width, height};
    const DWORD style = DWORD(GetWindowLongPtrA(window, GWL_STYLE));
    const DWORD ex_style = DWORD(GetWindowLongPtrA(window, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(&frame, style, FALSE, ex_style)) return false;
    const POINT size{frame.right - frame.left, frame.bottom - frame.top};
    info->ptMinTrackSize = size;
    info->ptMaxTrackSize = size;
    info->ptMaxSize = size;
    return true;
}

} // namespace zantrel::platform
