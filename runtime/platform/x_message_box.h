// The message box on X: a small dialog on a connection of its own, run on the calling thread, so any
// thread may show one and every box ends with the process. It shows a caption, lines of text and OK or
// Yes and No buttons; Return answers the focused button (Yes or OK at first), Escape answers No (or OK).
// A box owned by the program's window is transient for it and keeps the keyboard from it until
// answered; a system-modal box also stays above every ordinary window.
#pragma once
#include <cstdint>
#include <string>

namespace zantrel::platform {

// Shows the box and waits for the answer (answer_ok, answer_yes or answer_no); 0 when none can be shown.
int32_t show_x_message_box(const std::string& text, const std::string& caption, uint32_t style, bool owned);
// The program's window, for the owned boxes shown from now on and those showing already.
void x_message_box_owner(uintptr_t window);

} // namespace zantrel::platform
