// Where running simulators make themselves known to the port lists: one
// symbolic link per simulator, named by its process number and pointing at
// the device it serves, in a folder of the user's own. The folder may be in
// a shared /tmp, so it is trusted only when it is a real directory of this
// user that no one else may write to: anyone could plant links there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vuvi::link {

// The program that registers: a link whose process is not this program is
// stale (the process ended and its number was given out again).
inline constexpr char kSimulatorProgram[] = "kwelosim";

// $XDG_RUNTIME_DIR/kwelosim, else /tmp/kwelosim-UID.
std::string SimulatorDirectory();

// "" when the folder may be trusted, else why not ("/tmp/kwelosim-1000 is
// a symbolic link").
std::string DistrustOf(const std::string& directory);

// Creates the folder (0700) where it is missing and checks it: "" when it
// can take registrations, else why not.
std::string PrepareSimulatorDirectory(const std::string& directory);

struct RegisteredSimulator {
  std::string entry;   // the link in the folder
  std::string device;  // what it points at, e.g. /dev/pts/3
  pid_t pid = 0;
  std::string program;  // the process's name
};

// The registrations whose simulator still runs, by process number; stale
// ones (the process gone or another program, the device gone) are left
// out. None from a folder that cannot be trusted.
std::vector<RegisteredSimulator> ListRegisteredSimulators(const std::string& directory,
                                                          const std::string& proc_root = "/proc");

// Removes the stale registrations from the folder; returns how many.
int RemoveStaleRegistrations(const std::string& directory, const std::string& proc_root = "/proc");

}  // namespace vuvi::link
