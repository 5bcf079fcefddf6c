// Message boxes on top of the platform's box; the window handle goes to the platform, which makes the
// boxes it shows belong to that window.
#include "core/message_boxes.h"

#include "platform/message_box.h"

#include <cstdio>

namespace zantrel {

int32_t message_box(const char* text, const char* caption, uint32_t style) {
    return platform::show_message_box(text, caption, style);
}

int32_t alert_box(const char* text) {
    return platform::show_message_box(text, "Alert", 0, platform::box_owner::none);
}

int32_t alert_number(int32_t n) {
    char buffer[100] = {};
    std::snprintf(buffer, sizeof buffer, "%d", n);
    return alert_box(buffer);
}

void record_window_handle(uintptr_t handle) {
    platform::set_message_box_owner(handle);
}

} // namespace zantrel
