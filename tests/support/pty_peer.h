// The far end of a real pseudo-terminal: the link opens path(), the test
// reads what went on the line and writes replies, in pieces and with gaps
// if it likes, from a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vuvi::testing {

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& path() const { return path_; }

  // Reads one frame (its first byte announces how many follow).
  std::vector<std::uint8_t> ReadFrame(std::chrono::milliseconds timeout);
  void Write(const std::vector<std::uint8_t>& bytes);

  // On a thread: read one frame, wait delay, then write the pieces with gap
  // between them. Join() returns the frame that was read.
  void AnswerNextFrame(std::vector<std::vector<std::uint8_t>> pieces,
                       std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  std::vector<std::uint8_t> Join();

  // On a thread: accept `answered` frames (02 00 02), then read one more and,
  // delay later, close the master instead of answering, as an unplugged
  // adapter would. at_hang_up runs on that thread just before. Join()
  // waits for it.
  void AnswerThenHangUp(int answered, std::chrono::milliseconds delay, std::function<void()> at_hang_up = {});
  // Closes both ends now: whoever has the device open sees a hang-up.
  void HangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread answerer_;
  std::vector<std::uint8_t> answered_request_;
};

}  // namespace vuvi::testing
