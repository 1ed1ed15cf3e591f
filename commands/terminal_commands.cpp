/*
 * Turns each terminal operation into a small request, sends it over the shared link and waits for
 * the answer. Byte 0 of a request is its length, counting itself; byte 1 is the command letter,
 * and any arguments follow. Exchange serves the operations that only report success or failure,
 * while the key read runs both steps itself and then takes data out of the reply. Mode, style and
 * cursor bytes go out as given, so their range is up to the caller.
 */
#include "commands/terminal_commands.h"

#include <algorithm>
#include <array>

#include "commands/windows1252.h"

namespace vuvi::commands {

namespace {

using Buffer = std::array<Byte, 101>;

constexpr std::int16_t kShortReply = 3;
constexpr std::int16_t kKeyReply = 8;

// head must fit the buffer, since the copy has no bound of its own; the longest here is four
// bytes. The rest stays zero.
Buffer Request(std::initializer_list<Byte> head) {
  Buffer buffer{};
  std::copy(head.begin(), head.end(), buffer.begin());
  return buffer;
}

}  // namespace

// One exchange over the operation's own buffer; the reply overwrites it.
static std::int16_t Exchange(link::Link& link, Buffer& buffer, std::int16_t expected) {
  link.SendFrame(buffer, buffer[0]);
  return link.ReceiveReply(expected, kwelo::kReplyTimeLimitMs, buffer) == link::kResultAccepted ? 0 : -1;
}

std::int16_t TerminalCommands::CmdReset() {
  Buffer buffer = Request({0x02, kwelo::letter::kReset});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdClearScreen() {
  Buffer buffer = Request({0x02, kwelo::letter::kClearScreen});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdSetDisplayMode(Byte mode) {
  Buffer buffer = Request({0x03, kwelo::letter::kVideo, mode});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdSetCursorMode(Byte style) {
  Buffer buffer = Request({0x03, kwelo::letter::kCursorStyle, style});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdSetTextCursor(Byte x, Byte y) {
  Buffer buffer = Request({0x04, kwelo::letter::kTextCursor, x, y});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdSetGraphicCursor(Byte x, Byte y) {
  Buffer buffer = Request({0x04, kwelo::letter::kGraphicsCursor, x, y});
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdPrintString(std::string_view utf8_text) {
  const std::string text = Utf8ToWindows1252(utf8_text);
  // Measured after conversion, so an ü counts as one byte although UTF-8 needs two. Twenty such
  // letters give k = 14 and a length byte of 16.
  const std::size_t k = std::min(text.size(), kMaxTextBytes);
  Buffer buffer = Request({static_cast<Byte>(k + 2), kwelo::letter::kPrint});
  std::copy_n(text.begin(), k, buffer.begin() + 2);
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdWriteGraphics(std::span<const Byte> data, std::int16_t count) {
  // Never more than the caller holds, never more than one chunk.
  const std::size_t k =
      std::min({static_cast<std::size_t>(std::max<std::int16_t>(count, 0)), kMaxGraphicsBytes, data.size()});
  // With count 20 and 18 bytes of data, k is 16 and the length byte 18. A negative count gives k =
  // 0, and the request still goes out, without data.
  Buffer buffer = Request({static_cast<Byte>(k + 2), kwelo::letter::kGraphics});
  std::copy_n(data.begin(), k, buffer.begin() + 2);
  return Exchange(link_, buffer, kShortReply);
}

std::int16_t TerminalCommands::CmdReadKeyBuffer(std::span<Byte> keys) {
  Buffer buffer = Request({0x02, kwelo::letter::kReadKeys});
  link_.SendFrame(buffer, buffer[0]);
  if (link_.ReceiveReply(kKeyReply, kwelo::kReplyTimeLimitMs, buffer) != link::kResultAccepted) return -1;
  // Keys come from the payload alone: an accepted reply shorter than eight
  // bytes must not pass its check byte, or the request's leftovers, off as
  // a pressed key. Positions it does not cover read 00.
  const std::span<const Byte> payload = link::ReplyPayload(buffer);
  // The bound on keys.size() keeps a shorter span from being overrun.
  for (std::size_t i = 0; i < std::min(kKeyCount, keys.size()); ++i) keys[i] = i < payload.size() ? payload[i] : 0;
  return 0;
}

}  // namespace vuvi::commands
