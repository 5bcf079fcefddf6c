// The process's entry into the runtime: start-up in its fixed order on the first thread, then the
// window's event loop.
#pragma once

namespace zantrel {

// Runs start-up, starts the program thread on main_module and the other runtime threads, opens the
// window and runs its event loop. Returns only if the event loop has ended and the process is still
// alive, which it never is for long: the housekeeping thread ends it.
int runtime_main(int argc, char** argv, void (*main_module)());

} // namespace zantrel
