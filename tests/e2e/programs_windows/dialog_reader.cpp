// Reads a message box the way Windows itself knows it, for the end-to-end tests that run under Wine,
// where the X side sees only pixels: run in the same Wine session as the program that shows the box, it
// waits up to argv[2] milliseconds (default 10000) for a top-level dialog captioned argv[1] and writes
// on standard error one line per fact, newlines in texts written as \n:
//   owner=<the owner window's title, empty when it has none>
//   owner_enabled=<1 or 0>
//   topmost=<1 or 0>
//   text=<the message>
//   button=<label>[ default]      once per push button, in the order of the dialog's children
// It ends with 0 when it found the box, 1 when none came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

std::string window_text(HWND w) {
    char buffer[2048] = {};
    GetWindowTextA(w, buffer, sizeof buffer);
    return buffer;
}

struct facts {
    HWND box;
    int default_id;
    std::string lines;
};

BOOL CALLBACK note_child(HWND child, LPARAM data) {
    facts& f = *reinterpret_cast<facts*>(data);
    char kind[64] = {};
    GetClassNameA(child, kind, sizeof kind);
    const std::string text = escaped(window_text(child));
    if (lstrcmpiA(kind, "Static") == 0 && !text.empty()) f.lines += "text=" + text + "\n";
    if (lstrcmpiA(kind, "Button") == 0) {
        f.lines += "button=" + text;
        const bool default_style = (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        if (GetDlgCtrlID(child) == f.default_id || default_style) f.lines += " default";
        f.lines += "\n";
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_reader CAPTION [MS]\n");
        return 2;
    }
    const DWORD limit_ms = argc > 2 ? DWORD(std::atoi(argv[2])) : 10000;
    const DWORD start = GetTickCount();
    HWND box = nullptr;
    // The class of every dialog box, so a program window of the same title is never taken for the box.
    while (!(box = FindWindowA("#32770", argv[1]))) {
        if (GetTickCount() - start > limit_ms) return 1;
        Sleep(20);
    }
    facts f{box, 0, {}};
    const LRESULT default_id = SendMessageA(box, DM_GETDEFID, 0, 0);
    if (HIWORD(default_id) == DC_HASDEFID) f.default_id = LOWORD(default_id);
    const HWND owner = GetWindow(box, GW_OWNER);
    f.lines += "owner=" + (owner ? escaped(window_text(owner)) : std::string()) + "\n";
    f.lines += std::string("owner_enabled=") + (owner && IsWindowEnabled(owner) ? "1" : "0") + "\n";
    f.lines +=
        std::string("topmost=") + ((GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "1" : "0") + "\n";
    EnumChildWindows(box, note_child, reinterpret_cast<LPARAM>(&f));
    std::fputs(f.lines.c_str(), stderr);
    std::fflush(stderr);
    return 0;
}
