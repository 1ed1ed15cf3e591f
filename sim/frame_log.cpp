/*
 * Appends timed lines to a log file, with times counted in seconds from Open. Write formats tag,
 * bytes and note into one line and hands it to WriteNote, which does nothing while no file is
 * open. One mutex guards the file, so lines from several threads do not mix.
 */
#include "sim/frame_log.h"

#include <cerrno>
#include <cstring>

namespace vuvi::sim {

bool FrameLog::Open(const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  start_ = std::chrono::steady_clock::now();
  return true;
}

void FrameLog::Close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool FrameLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void FrameLog::Write(std::chrono::steady_clock::time_point time, std::string_view tag,
                     std::span<const Byte> bytes, std::string_view note) {
  std::string line(tag);
  for (Byte b : bytes) {
    line += ' ';
    line += HexOf(b);
  }
  if (!note.empty()) {
    line += "  [";
    line += note;
    line += ']';
  }
  WriteNote(time, line);
}

void FrameLog::WriteNote(std::chrono::steady_clock::time_point time, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  const double seconds = std::chrono::duration<double>(time - start_).count();
  // The length is passed along because a string_view need not end in a null.
  std::fprintf(file_, "%11.6f %.*s\n", seconds, static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

}  // namespace vuvi::sim
