// The program's own end: the closing prompt on the bottom row of the visible screen, the wait for a key
// typed after it, and the request that lets the housekeeping thread end the process.
#pragma once

namespace zantrel {

// Shows "Press any key to continue", waits for a new key and asks for the exit. Program thread; never
// returns (the thread parks until the housekeeping thread ends the process).
[[noreturn]] void program_end();

} // namespace zantrel
