// Thread creation: detached threads with the default stack at normal priority.
#pragma once

namespace zantrel::platform {

// Starts body on a new detached thread; false when the thread could not be created.
bool start_thread(void (*body)());

} // namespace zantrel::platform
