// How long a program takes from its start to a window a person can see: mapped, with the title asked
// for, and drawn into since it was mapped. Used to compare start-ups of different programs the same way.
#pragma once
#include "probe.h"

#include <optional>
#include <string>
#include <vector>

namespace zantrel::probe {

// Starts program with arguments and returns the milliseconds from just before its start until one of its
// top-level windows is mapped, titled title and has been drawn into after its mapping (what the server
// paints on its own while mapping does not count); the program is then ended. nullopt when that does not
// happen within timeout_ms, the program ends first, or the display cannot report drawing (no DAMAGE
// extension). Watches a bare display: under a window manager the window it maps is the manager's frame.
std::optional<double> time_to_first_frame(display& d, const std::string& program,
                                          const std::vector<std::string>& arguments, const std::string& title,
                                          int timeout_ms);

} // namespace zantrel::probe
