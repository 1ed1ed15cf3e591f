/*
 * Plays the device on a serial line through a pseudo-terminal pair. Frames are read and written on
 * the master, either directly or by one background thread that answers on a script. Starting a new
 * script first waits for the old one. Nothing locks the descriptors or the stored request, so call
 * Join() before using them from the test's thread.
 */
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace vuvi::testing {

PtyPeer::PtyPeer() {
  char name[256] = {};
  // Left cooked on purpose: putting the line into raw mode is the link's job.
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Not inherited by a program the test starts: closing the master must
  // hang the line up for it.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = name;
}

PtyPeer::~PtyPeer() {
  // The thread still uses master_, so it has to end before the descriptors close.
  if (answerer_.joinable()) answerer_.join();
  HangUp();
}

void PtyPeer::HangUp() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  // Makes a second call harmless, such as the destructor's after a scripted hang-up.
  master_ = slave_ = -1;
}

void PtyPeer::AnswerThenHangUp(int answered, std::chrono::milliseconds delay, std::function<void()> at_hang_up) {
  if (answerer_.joinable()) answerer_.join();
  answerer_ = std::thread([this, answered, delay, at_hang_up = std::move(at_hang_up)] {
    for (int i = 0; i < answered; ++i) {
      // Ten seconds of silence ends the script without hanging up; a partial frame still gets its
      // answer.
      if (ReadFrame(std::chrono::seconds(10)).empty()) return;
      Write({0x02, 0x00, 0x02});
    }
    answered_request_ = ReadFrame(std::chrono::seconds(10));
    std::this_thread::sleep_for(delay);
    if (at_hang_up) at_hang_up();
    HangUp();
  });
}

std::vector<std::uint8_t> PtyPeer::ReadFrame(std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> frame;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The length byte doesn't count itself: 02 00 02 is complete at three bytes. On time-out the
  // caller gets whatever arrived, possibly nothing.
  while (frame.empty() || frame.size() < std::size_t{frame[0]} + 1) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t byte;
    if (::read(master_, &byte, 1) == 1) frame.push_back(byte);
  }
  return frame;
}

void PtyPeer::Write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    // Short writes continue from where they stopped; an error silently drops the rest.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void PtyPeer::AnswerNextFrame(std::vector<std::vector<std::uint8_t>> pieces, std::chrono::milliseconds gap,
                              std::chrono::milliseconds delay) {
  if (answerer_.joinable()) answerer_.join();
  answerer_ = std::thread([this, pieces = std::move(pieces), gap, delay] {
    // If no request comes within five seconds, the pieces are written all the same.
    answered_request_ = ReadFrame(std::chrono::seconds(5));
    std::this_thread::sleep_for(delay);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      Write(pieces[i]);
    }
  });
}

std::vector<std::uint8_t> PtyPeer::Join() {
  if (answerer_.joinable()) answerer_.join();
  return answered_request_;
}

}  // namespace vuvi::testing
