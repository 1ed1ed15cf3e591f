// Which process serves a pseudo-terminal: the one that holds its master
// side. Found through /proc, as far as this user may look.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vuvi::sim {

struct PtyServer {
  pid_t pid = 0;
  std::string name;  // the program's name, e.g. "kwelosim"
};

// The process other than this one that holds the master of the pty whose
// slave `device` is (e.g. /dev/pts/3, or a symbolic link to it); nothing if
// `device` is not such a slave or no other process serves it.
std::optional<PtyServer> FindPtyServer(const std::string& device);

// The name the kernel keeps for a process (its comm), "" if it is gone.
std::string ProgramName(pid_t pid);

}  // namespace vuvi::sim
