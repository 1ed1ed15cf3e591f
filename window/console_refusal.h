// The window's serial system when its port, not named with --port, turned
// out to be a terminal someone else is on (startup/console_port.h): that
// one path is refused with the rule's message, on the first open and on
// every quiet reopen before a click, so the port dialog comes up and says
// why. Every other device opens as usual.
#pragma once

#include <string>

#include "link/posix_serial.h"

namespace vuvi::window {

class ConsoleRefusal final : public link::SerialSystem {
 public:
  ConsoleRefusal(std::string refused_path, std::string message)
      : refused_path_(std::move(refused_path)), message_(std::move(message)) {}
  link::OpenResult Open(const std::string& device_path) override;

 private:
  std::string refused_path_;
  std::string message_;
  link::PosixSerialSystem real_;
};

}  // namespace vuvi::window
