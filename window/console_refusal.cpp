/*
 * Fails one exact path with EPERM; other paths go to the real system.
 */
#include "window/console_refusal.h"

#include <cerrno>

namespace vuvi::window {

link::OpenResult ConsoleRefusal::Open(const std::string& device_path) {
  if (device_path == refused_path_) return {nullptr, EPERM, message_};
  return real_.Open(device_path);
}

}  // namespace vuvi::window
