// The canvas's keys, from the page's DOM key events (web_page.js hands each keydown and keyup of the
// focused canvas here, on the main thread, which is the window thread). Events are named at once and
// kept until the window layer's next pass hands them on, like the X backend's key watch.
#include "platform/key_watch.h"

#include "platform/keyboard_state.h"
#include "platform/web/web_key_translation.h"
#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

#include <atomic>
#include <vector>

namespace zantrel::platform {

namespace {
// Window thread only: web_page.js calls in on the main thread.
bool running = false;
void (*noted_hook)() = nullptr;
std::vector<key_event> noted;
dom_pressed_keys pressed;

// The lock keys as the newest key event saw them, and the modifiers held; read by the housekeeping thread.
std::atomic<uint8_t> locks{0};
std::atomic<uint8_t> modifiers{0};

constexpr uint8_t lock_num = 1, lock_caps = 2, lock_scroll = 4;

// The modifier bit of a key kind, 0 for any other key.
uint8_t modifier_bit(key_kind kind) {
    switch (kind) {
    case key_kind::left_shift:
        return 1;
    case key_kind::right_shift:
        return 2;
    case key_kind::left_control:
        return 4;
    case key_kind::right_control:
        return 8;
    case key_kind::left_alt:
        return 16;
    case key_kind::right_alt:
        return 32;
    default:
        return 0;
    }
}

void note(const key_event& event) {
    if (const uint8_t bit = modifier_bit(event.kind)) {
        if (event.down)
            modifiers.fetch_or(bit);
        else
            modifiers.fetch_and(uint8_t(~bit));
    }
    noted.push_back(event);
    if (noted_hook) noted_hook();
}
} // namespace

bool key_watch_start(uintptr_t) {
    zantrel_web_keys_start();
    running = true;
    return true;
}

void key_watch_on_noted(void (*hook)()) {
    noted_hook = hook;
}

std::size_t key_watch_noted() {
    return noted.size();
}

bool key_watch_running() {
    return running;
}

void key_watch_poll(key_event_handler handler) {
    // A handler may note more keys (a box it shows lets the page run); those wait for the next poll.
    std::vector<key_event> batch;
    batch.swap(noted);
    for (const key_event& event : batch)
        handler(event);
}

lock_states read_lock_states() {
    const uint8_t l = locks.load();
    return {(l & lock_scroll) != 0, (l & lock_caps) != 0, (l & lock_num) != 0};
}

held_modifiers read_held_modifiers() {
    const uint8_t m = modifiers.load();
    held_modifiers held;
    held.left_shift = (m & 1) != 0;
    held.right_shift = (m & 2) != 0;
    held.left_control = (m & 4) != 0;
    held.right_control = (m & 8) != 0;
    held.left_alt = (m & 16) != 0;
    held.right_alt = (m & 32) != 0;
    return held;
}

} // namespace zantrel::platform

using namespace zantrel::platform;

// flags: bit 0 keydown, bit 1 Control held, bits 2-4 Num Lock, Caps Lock, Scroll Lock on. Returns 1 when
// the runtime uses the key, so that the page keeps the browser's own action away from it.
extern "C" EMSCRIPTEN_KEEPALIVE int zantrel_web_key_event(const char* code, const char* key, int flags) {
    locks.store(uint8_t((flags >> 2) & 7));
    const dom_key_record record{(flags & 1) != 0, code ? code : "", key ? key : "", (flags & 2) != 0};
    const key_event event = dom_key_deliver(record, pressed);
    if (event.kind == key_kind::none) return 0;
    note(event);
    return 1;
}

// The canvas lost the keyboard: the keys held go up, as they would on a desktop whose window loses the
// focus, so that none stays held for good.
extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_keys_released() {
    dom_pressed_keys held;
    held.swap(pressed);
    for (auto& [code, event] : held) {
        key_event up = event;
        up.down = false;
        if (up.kind != key_kind::none) note(up);
    }
}
