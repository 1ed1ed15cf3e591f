// Lines from a file descriptor as they come: whatever a pipe holds is read,
// and a line is handed on as soon as its line feed is there, so a program at
// the other end can send a line and wait for what it brings.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vuvi::cli {

class LineReader {
 public:
  // A line longer than this is refused, and not held in memory whole.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // fd stays the caller's. stop is asked while waiting for input.
  LineReader(int fd, std::function<bool()> stop) : fd_(fd), stop_(std::move(stop)) {}
  // Run again and again (every few tens of milliseconds) while no line has come.
  void SetWhileWaiting(std::function<void()> idle) { idle_ = std::move(idle); }

  enum class Status { Line, TooLong, End, Stopped, Error };
  struct Result {
    Status status = Status::End;
    std::string line;  // Line: without its line feed (and a carriage return before it)
    int error = 0;     // Error: errno
  };
  // The next line; a last line without a line feed counts. A UTF-8 byte
  // order mark before the first line (as some Windows editors write) goes.
  Result Next();

 private:
  int fd_;
  std::function<bool()> stop_;
  std::function<void()> idle_;
  std::string buffer_;
  bool discarding_ = false;  // the rest of a line that was too long
  bool end_ = false;
  bool at_start_ = true;
};

}  // namespace vuvi::cli
