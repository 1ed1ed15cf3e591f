#include "commands/requests.h"

#include <algorithm>
#include <initializer_list>

namespace vuvi::commands {

namespace {

// The length byte is the count of what follows it, check byte included.
Request Frame(std::initializer_list<Byte> head, std::span<const Byte> data = {}, std::size_t expected = kShortReply) {
  Request request;
  request.bytes[0] = static_cast<Byte>(head.size() + data.size() + 1);
  std::copy(head.begin(), head.end(), request.bytes.begin() + 1);
  std::copy(data.begin(), data.end(), request.bytes.begin() + 1 + static_cast<std::ptrdiff_t>(head.size()));
  const std::size_t n = 1 + head.size() + data.size();
  request.bytes[n] = link::CheckByte(request.bytes, n);
  request.size = n + 1;
  request.expected = expected;
  return request;
}

}  // namespace

Request Reset() {
  return Frame({kwelo::letter::kReset});
}

Request ClearScreen() {
  return Frame({kwelo::letter::kClearScreen});
}

Request SetDisplayMode(Byte mode) {
  return Frame({kwelo::letter::kVideo, mode});
}

Request SetCursorMode(Byte style) {
  return Frame({kwelo::letter::kCursorStyle, style});
}

Request SetTextCursor(Byte x, Byte y) {
  return Frame({kwelo::letter::kTextCursor, x, y});
}

Request SetGraphicCursor(Byte x, Byte y) {
  return Frame({kwelo::letter::kGraphicsCursor, x, y});
}

Request PrintString(std::string_view windows1252) {
  const auto* bytes = reinterpret_cast<const Byte*>(windows1252.data());
  return Frame({kwelo::letter::kPrint}, std::span<const Byte>(bytes, std::min(windows1252.size(), kMaxTextBytes)));
}

Request WriteGraphics(std::span<const Byte> data) {
  return Frame({kwelo::letter::kGraphics}, data.first(std::min(data.size(), kMaxGraphicsBytes)));
}

Request ReadKeyBuffer() {
  return Frame({kwelo::letter::kReadKeys}, {}, kKeyReply);
}

std::array<Byte, kKeyCount> KeysOf(std::span<const Byte> reply) {
  std::array<Byte, kKeyCount> keys{};
  const std::span<const Byte> payload = link::ReplyPayload(reply);
  std::copy_n(payload.begin(), std::min(payload.size(), keys.size()), keys.begin());
  return keys;
}

}  // namespace vuvi::commands
