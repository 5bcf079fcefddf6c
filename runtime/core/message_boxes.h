// The runtime's message-box operations: error dialogs, critical boxes and internal alerts.
#pragma once
#include <cstdint>

namespace zantrel {

// Shows a box owned by the program's window once it exists; returns the button pressed (0: none shown).
int32_t message_box(const char* text, const char* caption, uint32_t style);
// An internal-failure notice: caption "Alert", OK button, no owner.
int32_t alert_box(const char* text);
// alert_box of a number in decimal.
int32_t alert_number(int32_t n);
// Called by the window layer once the native window exists; later boxes are owned by it.
void record_window_handle(uintptr_t handle);

} // namespace zantrel
