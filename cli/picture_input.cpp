#include "cli/picture_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vuvi::cli {

namespace {

constexpr char kName[] = "standard input";
// As much as the library takes from a pipe.
constexpr std::size_t kMaxBytes = std::size_t{128} << 20;
// How often a wait for input looks at the stop: a read blocked in the
// kernel would not see Ctrl-C, which the tty's end of a line never brings.
constexpr int kPollMs = 50;

PictureInput Refused(const std::string& why) {
  PictureInput input;
  input.packed.error = std::string(kName) + ": " + why;
  return input;
}

}  // namespace

PictureInput ReadPicture(const std::string& file, const kwelo::PictureOptions& options, const Console& console) {
  if (file != "-" || ::isatty(console.in_fd) != 1) return {kwelo::PackFile(file, options), false};

  console.err << "vuvictl: waiting for the picture on standard input (Ctrl-D ends it, Ctrl-C stops)" << std::endl;
  std::vector<std::uint8_t> bytes;
  while (true) {
    if (console.interrupted && console.interrupted()) {
      // The terminal shows ^C where the cursor was: the shell's prompt
      // starts on a line of its own.
      if (console.err_is_terminal) console.err << std::endl;
      return {{}, true};
    }
    pollfd waiting{console.in_fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return Refused(std::string("cannot read: ") + std::strerror(errno));
    if (ready <= 0) continue;
    std::uint8_t chunk[1 << 16];
    const ssize_t n = ::read(console.in_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Refused(std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kMaxBytes)
      return Refused("more than " + std::to_string(kMaxBytes >> 20) + " MB, too large for a picture");
  }
  return {kwelo::PackEncoded(bytes, options, kName), false};
}

}  // namespace vuvi::cli
