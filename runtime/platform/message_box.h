// Modal message boxes. The backend is replaceable so tests can script the answers; the default one
// shows a real box on the X display from the calling thread (x_message_box.h) and answers 0 when no box
// can be shown.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace zantrel::platform {

// Style bits and answers as the runtime's callers know them.
constexpr uint32_t box_ok = 0x0;
constexpr uint32_t box_yes_no = 0x4;
constexpr uint32_t box_system_modal = 0x1000;
constexpr int32_t answer_ok = 1;
constexpr int32_t answer_yes = 6;
constexpr int32_t answer_no = 7;

// Whether a box belongs to the program's window (once that exists) or stands alone.
enum class box_owner { program_window, none };

using message_box_backend =
    std::function<int32_t(const std::string& text, const std::string& caption, uint32_t style)>;

// Shows a box with the given text, caption and style and returns the button pressed (0: none shown).
int32_t show_message_box(const std::string& text, const std::string& caption, uint32_t style,
                         box_owner owner = box_owner::program_window);
// Shows a real box on the display whatever backend is set (for backends that only watch).
int32_t show_system_message_box(const std::string& text, const std::string& caption, uint32_t style,
                                box_owner owner = box_owner::program_window);
// Replaces the backend; an empty function puts the real one back.
void set_message_box_backend(message_box_backend backend);
// The program's native window, which owns the boxes from now on, those already showing too.
void set_message_box_owner(uintptr_t window);

} // namespace zantrel::platform
