// What vuvictl's exit status and its one line on stderr say; scripts rely on
// both.
#pragma once

#include <cstdint>
#include <string>

namespace vuvi::link {
class Link;
}

namespace vuvi::cli {

inline constexpr int kExitAccepted = 0;     // the terminal accepted every exchange
inline constexpr int kExitNotAccepted = 1;  // refused, no reply, or no valid reply frame
inline constexpr int kExitUsage = 2;        // bad command line, or a picture that cannot be used
inline constexpr int kExitPort = 3;         // the port cannot be opened
inline constexpr int kExitOutput = 4;       // standard output could not be written
// Stopped by SIGINT, SIGTERM or SIGHUP, after the exchange under way; the
// shell's 128 + 2 for any of them, so a script sees one "interrupted".
inline constexpr int kExitInterrupted = 130;

// The failure line when the device hung up (an adapter unplugged): the run
// ends at once, an upload or a session has nothing left to send to.
inline constexpr char kDeviceGoneText[] = "device gone";

// "no reply within 300 ms", "invalid reply frame" or "terminal status 07" for
// a result code other than 0.
std::string FailureText(std::int16_t result);

// Why an exchange over link failed with result: "device gone" once the
// device has hung up, else FailureText(result).
std::string FailureText(const link::Link& link, std::int16_t result);

}  // namespace vuvi::cli
