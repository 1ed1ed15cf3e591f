// SIGINT, SIGTERM and SIGHUP turned into a call on the event loop, so a
// program with windows ends the way it ends when closed: the simulator
// removes its link, the main window releases its port.
#pragma once

#include <functional>

namespace vuvi::process {

// Call once, after the application object exists. `react` runs on the
// application's thread from its event loop (also from a nested one), once
// for the signals that came since it last ran. A signal that was ignored
// when the program started (nohup) stays ignored. False if it cannot be
// set up.
bool OnTerminationSignals(std::function<void()> react);

}  // namespace vuvi::process
