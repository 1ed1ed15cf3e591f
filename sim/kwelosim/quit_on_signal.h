// Turns SIGINT, SIGTERM and SIGHUP into a clean quit of the event loop, so
// that the terminal is stopped and its symbolic link removed.
#pragma once

namespace vuvi::sim {

// Call once, after the application object exists. False if it cannot be set up.
bool QuitOnSignals();

}  // namespace vuvi::sim
