// window_probe: the probe as a command for scripts.
//   window_probe list                          titles of all windows
//   window_probe find TITLE [ms]               id and client size of the window, exit 1 if not found
//   window_probe keys TITLE KEYSYM...          focus the window and tap each key (A+B holds A while B)
//   window_probe close TITLE                   send a close request
//   window_probe gone TITLE [ms]               exit 0 once no window has that title
//   window_probe text TITLE                    the text rows the window shows
//   window_probe shot TITLE FILE.ppm           save the client area as a PPM picture
//   window_probe text-of FILE.ppm|-            the text rows of a saved picture (- reads standard input);
//                                              needs no display
//   window_probe first-frame TITLE MS PROGRAM [ARG...]
//                                              start PROGRAM, print the milliseconds until a window
//                                              titled TITLE is mapped and drawn into, then end it
#include "first_frame.h"
#include "picture_file.h"
#include "probe.h"
#include "screen_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace zantrel::probe;

namespace {
int usage() {
    std::fprintf(stderr, "usage: window_probe list | find TITLE [ms] | keys TITLE KEYSYM... | close TITLE |"
                         " gone TITLE [ms] | text TITLE | shot TITLE FILE.ppm | text-of FILE.ppm|- |"
                         " first-frame TITLE MS PROGRAM [ARG...]\n");
    return 2;
}

// Taps a key, or a chord written A+B (A held while B is tapped).
bool tap_chord(display& d, const std::string& chord) {
    std::vector<std::string> keys;
    std::stringstream stream(chord);
    for (std::string part; std::getline(stream, part, '+');)
        keys.push_back(part);
    if (keys.empty()) return false;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
        if (!key_press(d, keys[i])) return false;
    bool ok = key_tap(d, keys.back());
    for (std::size_t i = keys.size() - 1; i-- > 0;)
        ok = key_release(d, keys[i]) && ok;
    return ok;
}

// Prints the text rows of a PPM picture read from path ("-": standard input), as `text` does a window's.
int text_of_file(const std::string& path) {
    std::ifstream file;
    if (path != "-") file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    const auto picture = read_ppm(in);
    if (!picture) {
        std::fprintf(stderr, "window_probe: no PPM picture in %s\n", path.c_str());
        return 1;
    }
    for (const auto& row : screen_text(*picture))
        std::printf("%s\n", trim_right(row).c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "text-of") == 0) return argc == 3 ? text_of_file(argv[2]) : usage();
    display d;
    if (!d.connected()) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    const std::string command = argv[1];
    if (command == "list") {
        for (const auto& title : window_titles(d))
            std::printf("%s\n", title.c_str());
        return 0;
    }
    if (argc < 3) return usage();
    const std::string title = argv[2];
    const int wait = argc > 3 ? std::atoi(argv[3]) : 5000;
    if (command == "gone") return wait_window_gone(d, title, wait) ? 0 : 1;
    if (command == "first-frame") {
        if (argc < 5) return usage();
        const auto ms =
            time_to_first_frame(d, argv[4], std::vector<std::string>(argv + 5, argv + argc), title, wait);
        if (!ms) {
            std::fprintf(stderr, "window_probe: no drawn window titled \"%s\" from %s\n", title.c_str(),
                         argv[4]);
            return 1;
        }
        std::printf("%.1f\n", *ms);
        return 0;
    }
    const auto window = find_window(d, title, command == "find" ? wait : 5000);
    if (!window) {
        std::fprintf(stderr, "window_probe: no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    if (command == "find") {
        const size s = client_size(d, *window);
        std::printf("0x%lx %dx%d\n", *window, s.width, s.height);
        return 0;
    }
    if (command == "keys") {
        focus(d, *window);
        for (int i = 3; i < argc; ++i)
            if (!tap_chord(d, argv[i])) {
                std::fprintf(stderr, "window_probe: unknown key \"%s\"\n", argv[i]);
                return 1;
            }
        return 0;
    }
    if (command == "close") {
        request_close(d, *window);
        return 0;
    }
    if (command == "text") {
        for (const auto& row : screen_text(read_pixels(d, *window)))
            std::printf("%s\n", trim_right(row).c_str());
        return 0;
    }
    if (command == "shot" && argc > 3) {
        const rgb_picture picture = read_pixels(d, *window);
        FILE* file = std::fopen(argv[3], "wb");
        if (!file) return 1;
        std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
        for (uint32_t p : picture.pixels) {
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
        return 0;
    }
    return usage();
}
