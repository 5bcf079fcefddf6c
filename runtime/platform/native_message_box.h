// The system's own message box behind the replaceable front end of message_box.h: one implementation
// per platform (x11/x11_message_box.cpp, win32/win32_message_box.cpp).
#pragma once
#include <cstdint>
#include <string>

namespace zantrel::platform {

// Shows the box on the calling thread and waits for the answer (answer_ok, answer_yes or answer_no); 0
// when none can be shown. An owned box belongs to the program's window once that exists.
int32_t show_native_message_box(const std::string& text, const std::string& caption, uint32_t style, bool owned);
// The program's window, for the owned boxes shown from now on and those showing already.
void native_message_box_owner(uintptr_t window);

} // namespace zantrel::platform
