// Message boxes on Win32: MessageBoxA with the runtime's own style bits, which are Windows' (OK, Yes/No,
// system-modal), and its answers (IDOK, IDYES, IDNO). An owned box belongs to the program's window once
// that exists, stays above it and disables it until answered; the process's end takes every box with it.
#include "platform/native_message_box.h"

#include "platform/message_box.h"
#include "platform/win32/win32_window.h"

#include <atomic>

namespace zantrel::platform {

static_assert(box_ok == MB_OK && box_yes_no == MB_YESNO && box_system_modal == MB_SYSTEMMODAL);
static_assert(answer_ok == IDOK && answer_yes == IDYES && answer_no == IDNO);

namespace {
std::atomic<HWND> owner_window{nullptr};
} // namespace

int32_t show_native_message_box(const std::string& text, const std::string& caption, uint32_t style, bool owned) {
    HWND owner = owned ? owner_window.load() : nullptr;
    if (owner && !IsWindow(owner)) owner = nullptr;
    // The first button (Yes or OK) is the default, as the runtime's callers expect of Return.
    return MessageBoxA(owner, text.c_str(), caption.c_str(), UINT(style) | MB_DEFBUTTON1 | MB_SETFOREGROUND);
}

void native_message_box_owner(uintptr_t window) {
    owner_window.store(reinterpret_cast<HWND>(window));
}

} // namespace zantrel::platform
