// Program end: prompt on the visible screen's bottom row, drain the keys typed before it, wait for a
// fresh one, then hand the ending to the housekeeping thread.
#include "lifecycle/program_end.h"

#include "core/flags.h"
#include "core/statement_check.h"
#include "input/key_reading.h"
#include "platform/sleep.h"
#include "strings/strings.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"
#include "text/print.h"

namespace zantrel {

namespace {

// Text rows of the destination: cells on a text surface, pixel rows over the font height otherwise.
int32_t destination_text_rows() {
    const surface* s = registry.destination;
    if (s == nullptr) return 25;
    if (s->is_text) return s->height;
    int32_t char_height = 0;
    if (s->font >= 0 && s->font < font_table_size) char_height = font_height_table[s->font];
    if (char_height <= 0) char_height = 8;
    return s->height / char_height;
}

// Reads one key and says whether it was one; temporaries go back to the watermark.
bool key_was_typed(int32_t watermark) {
    rt_string* text = read_key_text();
    const bool typed = string_not_equal(text, permanent_empty_string()) != 0;
    string_cleanup(watermark, 0);
    return typed;
}

} // namespace

void program_end() {
    // Not on this system's paths: closing open files and network connections.
    select_destination(display_handle());
    const int32_t rows = destination_text_rows();
    set_text_window(rows, rows, true);
    print_string(permanent_empty_string(), true);
    const int32_t prompt_mark = string_watermark();
    rt_string* prompt = string_from_cstring("Press any key to continue");
    print_string(prompt, false);
    string_cleanup(prompt_mark, 0);

    const int32_t watermark = string_watermark();
    // Keys typed before the prompt was shown must not answer it.
    while (key_was_typed(watermark))
        platform::sleep_ms(0);

    auto_display.store(1);
    for (;;) {
        platform::sleep_ms(100);
        if (shutdown_started.load() != 0) park_program_thread();
        if (key_was_typed(watermark)) break;
    }
    exit_requested.store(1);
    park_program_thread();
}

} // namespace zantrel
