// A main module for the display's end-to-end tests. argv[1] picks the scenario; the window title tells
// the test driver when the screen is ready. Every message box is logged to the file named by argv[2]
// (if given) as a "caption|text" line, so the driver can tell that no alert was shown. argv[3] "plain"
// makes presentation redraw unchanged frames too.
#include "core/flags.h"
#include "core/presentation_requests.h"
#include "core/production_requests.h"
#include "core/statement_check.h"
#include "display/presentation.h"
#include "display/renderer.h"
#include "display/window.h"
#include "lifecycle/startup.h"
#include "platform/message_box.h"
#include "platform/sleep.h"
#include "strings/strings.h"
#include "surfaces/clear_screen.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"
#include "text/print.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace zantrel;

namespace {
std::string scenario;
std::string box_log;

void end_of_statement(int32_t line) {
    if (event_pending.load() != 0) statement_check(line, 0, nullptr);
}

void title(const std::string& text) {
    set_window_title_bytes(text.data(), int32_t(text.size()));
}

// Writes text into the display's cells at a 0-based row and column.
void put_text(int row, int column, const char* text, uint8_t attribute) {
    surface* s = registry.display.load();
    auto* cells = static_cast<uint8_t*>(s->pixels);
    for (int k = 0; text[k]; ++k) {
        size_t at = (size_t(row) * s->width + size_t(column + k)) * 2;
        cells[at] = uint8_t(text[k]);
        cells[at + 1] = attribute;
    }
}

// The known picture of the graphics scenarios: 0 or 1 by position, in blocks that survive scaling.
uint8_t pattern_index(int x, int y) {
    return uint8_t(((x / 4) * 7 + (y / 2) * 13) % 11 < 4 ? 1 : 0);
}

void draw_pattern() {
    surface* s = registry.display.load();
    auto* pixels = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
            pixels[size_t(y) * s->width + x] = pattern_index(x, y);
}

// Scribbles over whatever screen is displayed, as fast as it can.
void scribble(std::mt19937& random) {
    surface* s = registry.display.load();
    size_t elements = size_t(s->width) * s->height;
    auto* bytes = static_cast<uint8_t*>(s->pixels);
    size_t total = elements * s->pixel_bytes;
    for (int k = 0; k < 2000; ++k)
        bytes[random() % total] = uint8_t(random());
    if (s->palette) s->palette[random() % 16] = uint32_t(random());
}

void idle_forever(int32_t line) {
    for (;;) {
        end_of_statement(line);
        platform::sleep_ms(10);
    }
}

void main_module() {
    if (scenario == "text") {
        put_text(0, 0, "ZANTREL DISPLAY", 0x1E); // yellow on blue
        put_text(2, 4, "0123456789 The quick brown fox", 0x07);
        put_text(24, 70, "\xDB\xDB\xDB", 0x0C); // full blocks, light red
        title("Display text");
        idle_forever(1);
    }
    if (scenario == "clear_wrap") {
        // A full line holds the wrap at the last column; the clear must drop it with the cursor.
        print_string(string_from_cstring(std::string(80, 'x').c_str()), false);
        clear_screen(0, 0, 0);
        print_string(string_from_cstring("X"), false);
        end_of_statement(1);
        title("Display clear_wrap");
        idle_forever(2);
    }
    if (scenario == "mode2" || scenario == "stretched" || scenario == "aspect" || scenario == "smooth" ||
        scenario == "padded" || scenario == "mipmapped" || scenario == "back") {
        // The two fallbacks of a driver that refuses textures of the frame's own size (and padded ones).
        if (scenario == "padded") renderer_refuse_uploads(1);
        if (scenario == "mipmapped") renderer_refuse_uploads(2);
        set_screen_mode(2, 0, 0, 0, 0, 1);
        draw_pattern();
        end_of_statement(2);
        if (scenario == "stretched" || scenario == "aspect" || scenario == "smooth") {
            fullscreen_smooth.store(scenario == "smooth" ? 1 : 0);
            fullscreen_request.store(scenario == "aspect" ? fullscreen_aspect_kept : fullscreen_stretched);
            force_full_frame.store(1);
        }
        if (scenario == "back") {
            // Full screen and back to the window, as two presses of the shortcut would ask.
            fullscreen_request.store(fullscreen_stretched);
            force_full_frame.store(1);
            while (fullscreen_mode.load() != fullscreen_stretched) {
                end_of_statement(4);
                platform::sleep_ms(10);
            }
            platform::sleep_ms(500);
            fullscreen_request.store(fullscreen_windowed);
            force_full_frame.store(1);
            while (fullscreen_mode.load() != fullscreen_windowed ||
                   fullscreen_request.load() != fullscreen_no_request) {
                end_of_statement(5);
                platform::sleep_ms(10);
            }
        }
        title("Display " + scenario);
        idle_forever(3);
    }
    if (scenario == "stress") {
        static const int32_t modes[] = {0, 1, 2, 7, 8, 9, 10, 11, 12, 13};
        std::mt19937 random(7);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int line = 10;
        while (std::chrono::steady_clock::now() < until) {
            set_screen_mode(modes[random() % 10], 0, 0, 0, 0, 1);
            end_of_statement(line);
            int draws = int(random() % 50);
            for (int k = 0; k < draws; ++k) {
                scribble(random);
                end_of_statement(line + 1);
            }
        }
        // Through another mode, so that mode 2 is built anew with its own palette.
        set_screen_mode(1, 0, 0, 0, 0, 1);
        set_screen_mode(2, 0, 0, 0, 0, 1);
        draw_pattern();
        end_of_statement(20);
        title("Display stress done");
        idle_forever(21);
    }
    title("Display unknown scenario");
    idle_forever(99);
}
} // namespace

int main(int argc, char** argv) {
    scenario = argc > 1 ? argv[1] : "text";
    box_log = argc > 2 ? argv[2] : "";
    // "plain": every production call redraws the frame on show, new or not.
    if (argc > 3 && std::string(argv[3]) == "plain") redraw_unchanged_frames.store(1);
    platform::set_message_box_backend([](const std::string& text, const std::string& caption, uint32_t) {
        if (!box_log.empty())
            if (FILE* f = std::fopen(box_log.c_str(), "a")) {
                std::fprintf(f, "%s|%s\n", caption.c_str(), text.c_str());
                std::fclose(f);
            }
        return platform::answer_ok;
    });
    runtime_main(argc, argv, main_module);
}
