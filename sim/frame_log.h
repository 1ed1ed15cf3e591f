// The --log file: one line per frame or event, seconds since the log was
// opened, a direction tag and the bytes in hex:
//     0.012345 RX 02 52 50
//     0.012401 TX 02 00 02
//     0.530112 TX 02 00 02  [split=2@10ms]
//     0.861000 -- discarded 03 4D
// Lines are flushed as they are written, so a crash loses nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {

class FrameLog {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog() { Close(); }

  // Appends to the file (creating it).
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const;

  // tag: "RX", "TX" or "--"; note (if any) follows the bytes in brackets.
  void Write(std::chrono::steady_clock::time_point time, std::string_view tag, std::span<const Byte> bytes,
             std::string_view note = {});
  void WriteNote(std::chrono::steady_clock::time_point time, std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace vuvi::sim
