// What the figures share to set themselves up. A bench that cannot set up
// a figure ends with the reason: a figure measured on a broken rig is worse
// than none.
#pragma once

#include <string>

#include "sim/simulated_terminal.h"

namespace vuvi::bench {

[[noreturn]] void Fail(const std::string& why);

// A simulated terminal that answers at the speed of the real line.
sim::TerminalOptions Paced();

// Starts terminal, or ends the bench saying why.
void Start(sim::SimulatedTerminal& terminal);

}  // namespace vuvi::bench
