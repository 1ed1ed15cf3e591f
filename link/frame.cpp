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

std::int16_t ReplyResult(std::span<const Byte> reply, std::size_t count) {
  count = std::min(count, reply.size());
  if (count == 0) return kResultNoReply;
  // Judging by the last byte alone would let a lone 00 (line noise, a glitch
  // as RTS switches), a frame cut short or two frames run together pass as
  // an answer; none of them is one.
  constexpr std::size_t kSmallestFrame = 3;
  if (count < kSmallestFrame || !ReplyComplete(count, reply)) return kResultBadCheck;
  if (CheckByte(reply, count - 1) != reply[count - 1]) return kResultBadCheck;
  return std::int16_t{reply[1]};
}

std::span<const Byte> ReplyPayload(std::span<const Byte> reply) {
  if (reply.size() < 3 || reply[0] < 2) return {};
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
