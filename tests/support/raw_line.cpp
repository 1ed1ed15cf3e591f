/*
 * Sends one frame through the link transport, collects the reply and turns it into a result code,
 * keeping the bytes of both for the traces.
 */
#include "tests/support/raw_line.h"

#include <array>

namespace vuvi::testing {

std::string RawLine::Open(const std::string& device_path) {
  const link::OpenOutcome opened = transport_.Open(device_path);
  return opened.opened ? std::string() : opened.message;
}

int RawLine::Exchange(const std::vector<std::uint8_t>& frame, std::size_t expected) {
  sent_ = frame;
  transport_.SendFrame(frame);
  std::array<std::uint8_t, 101> buffer{};
  link::ReplyWait wait;
  wait.expected = expected;
  const link::ReplyOutcome got = transport_.ReceiveReply(frame, buffer, wait);
  reply_.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
  hung_up_ = got.hung_up;
  // A hang-up counts as no reply even if some bytes arrived; those stay in reply_ for the trace.
  if (got.hung_up) return link::kResultNoReply;
  return link::JudgeReply(reply_, frame).code();
}

std::string RawLine::ReceiveTrace() const {
  return link::ByteTrace(reply_.size(), reply_);
}

}  // namespace vuvi::testing
