// A main module for the keyboard's end-to-end tests. It reads every typed key with the runtime's key
// reading, as the benchmark does, and logs what it got to the file named by argv[1], together with the
// key-hit queue's entries and every change of the keyboard status bytes. Each pass of its loop writes one
// block of lines ending in "e", so the driver never sees half a pass:
//   t <bytes of the key text in hex> <scan code the queue slot held>
//   h <key-hit code> <keypad flag>
//   s <byte 0x417> <byte 0x418> <byte 0x496>   (hex)
// The window title "Keys" tells the driver that the program is reading.
#include "core/flags.h"
#include "core/low_memory.h"
#include "core/statement_check.h"
#include "display/window.h"
#include "input/key_events.h"
#include "input/key_queue.h"
#include "input/key_reading.h"
#include "lifecycle/startup.h"
#include "platform/sleep.h"
#include "strings/strings.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string>

using namespace zantrel;

namespace {
std::string log_path;

void end_of_statement(int32_t line) {
    if (event_pending.load() != 0) statement_check(line, 0, nullptr);
}

// The scan code in the slot at the queue's head, read before key reading takes the key (only this
// thread takes keys, so the slot stays as it is until then).
int scan_at_head() {
    const uint8_t head = std::atomic_ref<uint8_t>(low_memory[key_queue_head_offset]).load();
    const uint8_t tail = std::atomic_ref<uint8_t>(low_memory[key_queue_tail_offset]).load();
    return head == tail ? -1 : low_memory[0x401 + head];
}

void main_module() {
    const char* ready = "Keys";
    set_window_title_bytes(ready, 4);
    end_of_statement(1);
    FILE* log = std::fopen(log_path.c_str(), "w");
    if (!log) return;
    const int32_t watermark = string_watermark();
    int status = -1;
    for (;;) {
        std::string block;
        char line[64];
        key_hit hit;
        while (key_hit_take(hit)) {
            std::snprintf(line, sizeof line, "h %d %d\n", hit.code, hit.keypad);
            block += line;
        }
        const std::array<uint8_t, 3> bytes = keyboard_status_snapshot();
        const int now = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
        if (now != status) {
            status = now;
            std::snprintf(line, sizeof line, "s %02X %02X %02X\n", now & 0xFF, (now >> 8) & 0xFF, now >> 16);
            block += line;
        }
        for (;;) {
            const int scan = scan_at_head();
            if (scan < 0) break;
            const rt_string* text = read_key_text();
            end_of_statement(2);
            if (text->length == 0) break;
            block += "t ";
            for (int32_t i = 0; i < text->length; ++i) {
                std::snprintf(line, sizeof line, "%02X", text->data[i]);
                block += line;
            }
            std::snprintf(line, sizeof line, " %02X\n", scan);
            block += line;
        }
        string_cleanup(watermark, 0);
        if (!block.empty()) {
            block += "e\n";
            std::fwrite(block.data(), 1, block.size(), log);
            std::fflush(log);
        }
        end_of_statement(3);
        platform::sleep_ms(1);
    }
}
} // namespace

int main(int argc, char** argv) {
    log_path = argc > 1 ? argv[1] : "/tmp/keys_program.log";
    runtime_main(argc, argv, main_module);
}
