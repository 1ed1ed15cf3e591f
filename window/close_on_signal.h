// The window's answer to SIGTERM, SIGINT and SIGHUP: it closes as if closed
// by hand, so the port and its lock are released and the program ends
// normally.
#pragma once

namespace vuvi::window {

class TForm1;

// Call once, after the application object exists. False if the signals
// cannot be caught.
bool CloseOnTerminationSignals(TForm1& form);

}  // namespace vuvi::window
