// Key reading: takes the oldest key from the typed-key queue and gives it to the program as text.
#include "input/key_reading.h"

#include "core/errors.h"
#include "core/flags.h"
#include "input/key_poll_pacing.h"
#include "input/key_queue.h"
#include "platform/sleep.h"

namespace zantrel {

rt_string* read_key_text() {
    if (error_pending()) return string_new(0, true);
    // Callers poll in a loop: yield, or sleep once the reads find nothing one after another.
    thread_local key_poll_state polls;
    platform::sleep_ms(key_poll_pause_ms(polls, platform::monotonic_ms()));
    rt_string* text = string_new(2, true);
    if (text == nullptr) return string_new(0, true);
    uint8_t character = 0;
    uint8_t scan = 0;
    const bool found = key_queue_take(character, scan);
    key_poll_done(polls, found, platform::monotonic_ms());
    if (!found) {
        text->length = 0;
        return text;
    }
    text->data[0] = character;
    text->data[1] = scan;
    if (character != 0 || scan == 0) text->length = 1;
    return text;
}

} // namespace zantrel
