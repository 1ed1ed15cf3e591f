// Ctrl-C, SIGTERM and SIGHUP stop vuvictl between exchanges rather than in
// the middle of one, so the port is released through its destructor (a
// killed process would leave it exclusive while a simulator holds the pty).
#pragma once

namespace vuvi::cli {

// Installs the handlers. A second signal of the same kind ends the process
// at once, for a run that is stuck elsewhere (a full pipe on stdout).
// SIGPIPE is ignored: a closed stdout shows as a failed write.
void CatchInterruptions();

// Whether one of those signals has come since CatchInterruptions().
bool Interrupted();

}  // namespace vuvi::cli
