// The key messages of the program's window, noted by our window procedure as the window library's loop
// dispatches them and handed on by key_watch_poll. Each is named from the message itself (virtual key,
// scan code, extended bit) and the keyboard state that goes with it, rather than from what the window
// library's callbacks make of it.
//
// Which messages still reach the window library:
// - WM_KEYDOWN and WM_KEYUP do, after they are noted: the library's key callbacks then fire, and the
//   runtime's callbacks hand the noted keys on at once, in order with everything else the window handles.
// - WM_SYSKEYDOWN and WM_SYSKEYUP (keys with Alt, and F10) do not: the system's default handling would
//   beep at Alt+Enter, close the window at Alt+F4, and enter the window menu when Alt or F10 is let go,
//   which takes the next keys away from the window. The runtime gets these keys as key events like any
//   other (the noted hook schedules the pass that hands them on) and acts on Alt+F4 and Alt+Enter itself:
//   Alt+F4 ends the program with 0 from the key, so the system's close is not needed.
// - WM_SYSCHAR and WM_SYSDEADCHAR, the characters of Alt combinations, do not: the runtime names keys
//   from the key messages, and the default handling looks for a menu mnemonic and beeps when none fits.
// Key messages are not kept as button changes of an input device: no operation of the program reads one.
#include "platform/key_watch.h"

#include "platform/win32/win32_key_translation.h"
#include "platform/win32/win32_window.h"

#include <vector>

namespace zantrel::platform {

namespace {

// Window procedures run on the thread that made the window, which is the one that calls the functions of
// key_watch.h: everything here is touched on the window thread alone and needs no lock.
bool running = false;
void (*noted_hook)() = nullptr;
std::vector<win32_key_record> records;
win32_pressed_keys pressed;

// ToUnicode leaves the keyboard's dead-key state as it was (Windows 10 1607 and later; older systems
// ignore the flag, and then only the window library's WM_CHAR of the next key would miss an accent).
constexpr UINT keep_keyboard_state = 0x4;

// The character the message's key types with the Shift, Caps Lock and Num Lock of the message but
// without Control and Alt; 0 when it types no single character (a dead key among them).
char32_t typed_character(UINT virtual_key, LPARAM lparam, BYTE (&state)[256]) {
    for (const int modifier : {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU})
        state[modifier] = 0;
    const bool up = (lparam & (LPARAM(1) << 31)) != 0;
    const UINT scan = (UINT(lparam >> 16) & 0xFF) | (up ? 0x8000u : 0u);
    WCHAR typed[4] = {};
    const int count = ToUnicode(virtual_key, scan, state, typed, 4, keep_keyboard_state);
    return count == 1 ? char32_t(typed[0]) : 0;
}

// Notes one key message, named with the keyboard state as of that message (the state the thread's
// message reading has reached, which is this message's while it is being handled).
void note(UINT message, WPARAM wparam, LPARAM lparam) {
    BYTE state[256] = {};
    const bool have_state = GetKeyboardState(state) != 0;
    const bool control = have_state && (state[VK_CONTROL] & 0x80) != 0;
    const char32_t typed = have_state ? typed_character(UINT(wparam), lparam, state) : 0;
    records.push_back(win32_key_record_of(message, wparam, lparam, typed, control));
}

} // namespace

namespace win32 {

bool key_message(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (!running) return false;
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        note(message, wparam, lparam);
        if (noted_hook) noted_hook();
        return false;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        note(message, wparam, lparam);
        if (noted_hook) noted_hook();
        result = 0;
        return true;
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
        result = 0;
        return true;
    default:
        return false;
    }
}

} // namespace win32

bool key_watch_start(uintptr_t window) {
    if (window == 0 || running) return running;
    const HWND handle = reinterpret_cast<HWND>(window);
    // Key messages already queued for the window are dispatched after this, through our procedure.
    win32::window_procedure_install(handle);
    running = win32::program_window() == handle;
    return running;
}

void key_watch_on_noted(void (*hook)()) {
    noted_hook = hook;
}

std::size_t key_watch_noted() {
    return records.size();
}

bool key_watch_running() {
    return running;
}

void key_watch_poll(key_event_handler handler) {
    if (records.empty()) return;
    // Every noted message has been taken from the queue by the window library: it dispatched it to us.
    // The run is taken out first, since a handler may let the window thread handle messages again.
    std::vector<win32_key_record> taken;
    taken.swap(records);
    win32_key_records_deliver(taken, pressed, handler);
}

} // namespace zantrel::platform
