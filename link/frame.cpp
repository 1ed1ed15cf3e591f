/*
 * Checks received bytes against the length-byte and XOR framing and cuts out their payload.
 * JudgeReply does the full classification, and ReplyResult reduces its verdict to a 16-bit code
 * for the first count bytes. ReplyPayload checks only bounds, so a reply has to be judged before
 * its payload means anything.
 */
#include "link/frame.h"

#include <algorithm>

#include "kwelo/trace.h"

namespace vuvi::link {

Byte CheckByte(std::span<const Byte> bytes, std::size_t n) {
  Byte check = 0;
  for (Byte b : bytes.first(std::min(n, bytes.size()))) check ^= b;
  return check;
}

bool ReplyComplete(std::size_t count, std::span<const Byte> reply) {
  return count >= 1 && !reply.empty() && count == std::size_t{reply[0]} + 1;
}

kwelo::Result JudgeReply(std::span<const Byte> reply, std::span<const Byte> request) {
  using kwelo::InvalidReason;
  using kwelo::Result;
  const std::size_t count = reply.size();
  if (count == 0) return Result::NoReply();
  // Tested before the framing, since an echoed request can be a valid frame itself. The size test
  // comes first so std::equal never reads past the reply.
  if (!request.empty() && count >= request.size() && std::equal(request.begin(), request.end(), reply.begin())) {
    return Result::InvalidReply(InvalidReason::Echo);
  }
  // Judging by the last byte alone would let a lone 00 (line noise, a glitch
  // as RTS switches), a frame cut short or two frames run together pass as
  // an answer; none of them is one.
  constexpr std::size_t kSmallestFrame = 3;
  const std::size_t announced = std::size_t{reply[0]} + 1;
  // A lone 00 announces one byte and has one, so only the minimum of three rejects it.
  if (count < kSmallestFrame || count < announced) return Result::InvalidReply(InvalidReason::CutShort);
  if (count > announced) return Result::InvalidReply(InvalidReason::RunTogether);
  if (CheckByte(reply, count - 1) != reply[count - 1]) return Result::InvalidReply(InvalidReason::BadCheck);
  // 02 00 02 gets here: three bytes announced, 02 ^ 00 = 02, status 0, so accepted.
  return reply[1] == 0 ? Result::Accepted() : Result::Refused(reply[1]);
}

std::int16_t ReplyResult(std::span<const Byte> reply, std::size_t count) {
  return static_cast<std::int16_t>(JudgeReply(reply.first(std::min(count, reply.size()))).code());
}

std::span<const Byte> ReplyPayload(std::span<const Byte> reply) {
  if (reply.size() < 3 || reply[0] < 2) return {};
  // The guard above keeps end at 2 or more, so end - 2 cannot wrap. With 05 00 41 42 43 and a
  // check byte, end is 5 and the payload is 41 42 43.
  const std::size_t end = std::min<std::size_t>(reply[0], reply.size() - 1);
  return reply.subspan(2, end - 2);
}

std::string ByteToHex(Byte value) {
  return kwelo::HexByte(value);
}

std::string ByteTrace(std::size_t count, std::span<const Byte> bytes) {
  return kwelo::ByteTrace(bytes.first(std::min(count, bytes.size())));
}

}  // namespace vuvi::link
