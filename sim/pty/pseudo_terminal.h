// A pseudo-terminal pair that stands in for the serial line. The simulator
// talks on the master side; the tool opens the slave path. The simulator
// keeps a slave descriptor of its own open, so the master never sees a
// hang-up between the tool's opens and closes, and the line settings stay.
#pragma once

#include <string>

namespace vuvi::sim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { Close(); }

  // Opens the pair, the master non-blocking, and sets the line to 9600 8E1 raw.
  bool Open(std::string* error);
  // Closes both sides and removes the link made by Link (if it still points here).
  void Close();

  // Makes `link_path` a symbolic link to the slave, replacing an old symbolic
  // link there but never a file or directory, nor a link to a pty that
  // another process of this same program (another kwelosim) still serves.
  bool Link(const std::string& link_path, std::string* error);
  void RemoveLink();

  int MasterFd() const { return master_fd_; }
  const std::string& SlavePath() const { return slave_path_; }
  bool IsOpen() const { return master_fd_ >= 0; }

 private:
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string slave_path_;
  std::string link_path_;
};

}  // namespace vuvi::sim
