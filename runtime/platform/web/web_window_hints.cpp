// A page has no window manager to tell the window's class or size limits: the canvas takes the size the
// program gives it and nothing else resizes it.
#include "platform/window_manager_hints.h"

namespace zantrel::platform {

void window_identity_set(uintptr_t) {}
void window_size_limits(uintptr_t, int32_t, int32_t) {}

} // namespace zantrel::platform
