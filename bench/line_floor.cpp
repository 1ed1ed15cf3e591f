/*
 * Computes the least time that exchanges can take on the line, from character times, turnarounds
 * and the read interval.
 */
#include "bench/line_floor.h"

namespace vuvi::bench {

namespace {
constexpr std::size_t kAcceptedReply = 3;
constexpr std::size_t kChunkFrame = 19;
constexpr std::size_t kLastChunkFrame = 11;
constexpr int kFullChunks = 31;
}  // namespace

double TurnaroundMs(std::size_t n) {
  return std::chrono::duration<double, std::milli>(sim::HostTurnaround(static_cast<int>(n))).count();
}

double ExchangeFloorMs(std::size_t request_bytes, std::size_t reply_bytes) {
  // n leaves out the check byte: 19 bytes give n = 18 and a turnaround of 20 / 873 s, 22.91 ms. A
  // request of 0 bytes would wrap.
  const std::size_t n = request_bytes - 1;
  return static_cast<double>(request_bytes) * kCharacterMs + TurnaroundMs(n) +
         static_cast<double>(reply_bytes) * kCharacterMs + kReadIntervalMs;
}

double UploadFloorMs() {
  // About 31 × 52.12 + 33.79 = 1649.4 ms.
  return kFullChunks * ExchangeFloorMs(kChunkFrame, kAcceptedReply) + ExchangeFloorMs(kLastChunkFrame, kAcceptedReply);
}

double UploadSpinMs() {
  return kFullChunks * TurnaroundMs(kChunkFrame - 1) + TurnaroundMs(kLastChunkFrame - 1);
}

double FloorOfRecordsMs(const std::vector<sim::FrameRecord>& records) {
  double total = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].direction != sim::FrameRecord::Direction::Received) continue;
    // Only the record right after a request can be its reply; without one the reply counts 0
    // bytes, but the read interval stays.
    const bool answered = i + 1 < records.size() && records[i + 1].direction == sim::FrameRecord::Direction::Sent;
    total += ExchangeFloorMs(records[i].bytes.size(), answered ? records[i + 1].bytes.size() : 0);
  }
  return total;
}

}  // namespace vuvi::bench
