#include "link/frame.h"

#include <algorithm>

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
  if (CheckByte(reply, count - 1) != reply[count - 1]) return kResultBadCheck;
  // A one-byte reply reads the status the receiver zeroed before collecting;
  // a caller that did not provide a second byte gets 0 the same way.
  return reply.size() > 1 ? std::int16_t{reply[1]} : std::int16_t{0};
}

std::string ByteToHex(Byte value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string ByteTrace(std::size_t count, std::span<const Byte> bytes) {
  count = std::min(count, bytes.size());
  std::string text = std::to_string(count) + " Byte: ";
  text.reserve(text.size() + 3 * count);
  for (Byte b : bytes.first(count)) {
    text += ByteToHex(b);
    text += ' ';
  }
  return text;
}

}  // namespace vuvi::link
