#include "link/low_latency.h"

#include <sys/ioctl.h>

namespace vuvi::link {

std::optional<serial_struct> RequestLowLatency(SystemCalls& calls, int fd) {
  serial_struct before{};
  if (calls.Ioctl(fd, TIOCGSERIAL, &before) != 0) return std::nullopt;
  if (before.flags & ASYNC_LOW_LATENCY) return std::nullopt;  // someone else's choice: left as found
  serial_struct wanted = before;
  wanted.flags |= ASYNC_LOW_LATENCY;
  // Everything else is sent back as it was read: an unprivileged caller may
  // change only the flags in ASYNC_USR_MASK, this one among them.
  if (calls.Ioctl(fd, TIOCSSERIAL, &wanted) != 0) return std::nullopt;
  return before;
}

void RestoreSerialSettings(SystemCalls& calls, int fd, const serial_struct& before) {
  serial_struct restored = before;
  calls.Ioctl(fd, TIOCSSERIAL, &restored);
}

}  // namespace vuvi::link
