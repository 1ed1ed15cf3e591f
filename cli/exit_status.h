// What vuvictl's exit status and its one line on stderr say; scripts rely on
// both.
#pragma once

#include <string>

#include "kwelo/result.h"
#include "kwelo/terminal.h"

namespace vuvi::cli {

struct Console;

inline constexpr int kExitAccepted = 0;     // the terminal accepted every exchange
inline constexpr int kExitNotAccepted = 1;  // refused, no reply, or no valid reply frame
inline constexpr int kExitUsage = 2;        // bad command line, or a picture that cannot be used
inline constexpr int kExitPort = 3;         // the port cannot be opened
inline constexpr int kExitOutput = 4;       // standard output could not be written
// Stopped by SIGINT, SIGTERM or SIGHUP, after the exchange under way; the
// shell's 128 + 2 for any of them, so a script sees one "interrupted".
inline constexpr int kExitInterrupted = 130;

// The exit status of a call that was not accepted, after its line on stderr
// on the console's stderr ("vuvictl: terminal status 07", "vuvictl: device
// gone", ...); a stop the run asked for has no line of its own. kExitAccepted
// for an accepted one.
int ReportFailure(const kwelo::Result& result, const Console& console);

// The same for an upload or an update, and for one that a stop cut short
// how many of its exchanges went out.
int ReportUpload(const kwelo::UploadReport& upload, const Console& console);

}  // namespace vuvi::cli
