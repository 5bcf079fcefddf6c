// Key reading: takes the oldest key from the typed-key queue and gives it to the program as text.
#include "input/key_reading.h"

#include "core/errors.h"
#include "core/flags.h"
#include "input/key_queue.h"
#include "platform/sleep.h"

namespace zantrel {

rt_string* read_key_text() {
    if (error_pending()) return string_new(0, true);
    // Callers poll in a loop; yielding here keeps the wait from starving the other threads.
    platform::sleep_ms(0);
    rt_string* text = string_new(2, true);
    if (text == nullptr) return string_new(0, true);
    uint8_t character = 0;
    uint8_t scan = 0;
    if (!key_queue_take(character, scan)) {
        text->length = 0;
        return text;
    }
    text->data[0] = character;
    text->data[1] = scan;
    if (character != 0 || scan == 0) text->length = 1;
    return text;
}

} // namespace zantrel
