// The process's entry into the runtime: start-up in its fixed order on the first thread, then the
// window's event loop.
#pragma once

namespace zantrel {

// Runs start-up, starts the program thread on main_module and the other runtime threads, opens the
// window and runs its event loop. Never returns: the housekeeping thread ends the process (also after the
// event loop stops on a close), and start-up itself exits with code 1 when no window can be shown.
[[noreturn]] void runtime_main(int argc, char** argv, void (*main_module)());

} // namespace zantrel
