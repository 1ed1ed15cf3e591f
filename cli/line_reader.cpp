/*
 * Cuts a byte stream into lines from one buffer that outlives each call. Next looks for a line
 * feed in what it already holds, and only without one waits in poll and reads more, so one read
 * can serve several calls. End of input is remembered, and leftover bytes go out as a last line.
 */
#include "cli/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vuvi::cli {

namespace {

// How often a wait for input looks at stop: a read blocked in the kernel
// would not see Ctrl-C until the next line came.
constexpr int kPollMs = 50;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

LineReader::Result LineReader::Next() {
  while (true) {
    const std::size_t feed = buffer_.find('\n');
    if (feed != std::string::npos) {
      std::string line = buffer_.substr(0, feed);
      buffer_.erase(0, feed + 1);
      at_start_ = false;
      if (discarding_ || line.size() > kMaxLine) {
        discarding_ = false;
        return {Status::TooLong, {}, 0};
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return {Status::Line, std::move(line), 0};
    }
    // No line feed within 65536 bytes: what is held is dropped, and the flag makes the eventual
    // line feed report TooLong once.
    if (buffer_.size() > kMaxLine) {
      discarding_ = true;
      buffer_.clear();
    }
    if (end_) {
      if (discarding_) {
        discarding_ = false;
        return {Status::TooLong, {}, 0};
      }
      if (buffer_.empty()) return {Status::End, {}, 0};
      std::string line = std::move(buffer_);
      buffer_.clear();
      if (line.back() == '\r') line.pop_back();
      return {Status::Line, std::move(line), 0};
    }

    // Asked only when no whole line is buffered, so lines already read go out before Stopped.
    if (stop_ && stop_()) return {Status::Stopped, {}, 0};
    if (idle_) idle_();
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return {Status::Error, {}, errno};
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {Status::Error, {}, errno};
    }
    if (n == 0) {
      end_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // The mark may arrive split over reads, so fewer than three bytes wait for more unless input
    // has ended.
    if (at_start_ && (buffer_.size() >= kByteOrderMark.size() || end_)) {
      if (buffer_.starts_with(kByteOrderMark)) buffer_.erase(0, kByteOrderMark.size());
      at_start_ = false;
    }
  }
}

}  // namespace vuvi::cli
