// A running simulator makes itself known where the port lists look (see
// link/simulator_registry.h), for as long as it serves: the window's port
// dialog and `vuvictl ports` then offer it like a serial device.
#pragma once

#include <string>

namespace vuvi::sim {

class Registration {
 public:
  Registration() = default;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Withdraw(); }

  // Links the folder's entry for this process to device, after clearing
  // away stale entries; the folder is made where missing. False, with why
  // in *error, where the folder cannot be trusted or written.
  bool Register(const std::string& device, const std::string& directory, std::string* error);
  // Removes the entry (if it still points at the device), and the folder
  // once it is empty. Safe to call more than once.
  void Withdraw();

 private:
  std::string entry_;
  std::string device_;
  std::string directory_;
};

}  // namespace vuvi::sim
