// Message boxes through SDL2, which needs no SDL_Init and may be called from any thread.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace zantrel::platform {

namespace {
std::mutex backend_mutex;
message_box_backend current_backend;

int32_t sdl_message_box(const std::string& text, const std::string& caption, uint32_t style) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if ((style & 0xF) == box_yes_no) {
        // SDL lays buttons out in array order; No first keeps Yes on the right as the default.
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, answer_no, "No"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, answer_yes, "Yes"};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      answer_ok, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
    return pressed < 0 ? 0 : pressed;
}
} // namespace

int32_t show_message_box(const std::string& text, const std::string& caption, uint32_t style) {
    message_box_backend backend;
    {
        std::lock_guard lock(backend_mutex);
        backend = current_backend;
    }
    return backend ? backend(text, caption, style) : sdl_message_box(text, caption, style);
}

int32_t show_system_message_box(const std::string& text, const std::string& caption, uint32_t style) {
    return sdl_message_box(text, caption, style);
}

void set_message_box_backend(message_box_backend backend) {
    std::lock_guard lock(backend_mutex);
    current_backend = std::move(backend);
}

} // namespace zantrel::platform
