// Message boxes: the replaceable backend in front of the system's own box.
#include "platform/message_box.h"

#include "platform/native_message_box.h"

#include <mutex>

namespace zantrel::platform {

namespace {
// Guards current_backend, which any thread may replace while another is about to show a box.
std::mutex backend_mutex;
message_box_backend current_backend;
} // namespace

int32_t show_message_box(const std::string& text, const std::string& caption, uint32_t style,
                         box_owner owner) {
    message_box_backend backend;
    {
        std::lock_guard lock(backend_mutex);
        // Copied so the box runs with the mutex released: a backend may then show another box or
        // replace itself without deadlocking.
        backend = current_backend;
    }
    // An empty function tests false and selects the system box; a set backend never learns the
    // owner.
    return backend ? backend(text, caption, style) : show_system_message_box(text, caption, style, owner);
}

int32_t show_system_message_box(const std::string& text, const std::string& caption, uint32_t style,
                                box_owner owner) {
    return show_native_message_box(text, caption, style, owner == box_owner::program_window);
}

void set_message_box_backend(message_box_backend backend) {
    std::lock_guard lock(backend_mutex);
    // A box already showing keeps running on its own copy.
    current_backend = std::move(backend);
}

void set_message_box_owner(uintptr_t window) {
    native_message_box_owner(window);
}

} // namespace zantrel::platform
