// The terminal's command set as bytes: one request frame per command, with
// its check byte and the reply length at which collecting stops, and what
// an accepted reply carries back. Nothing here touches a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kwelo/limits.h"
#include "link/frame.h"

namespace vuvi::commands {

using link::Byte;

inline constexpr std::size_t kMaxTextBytes = kwelo::kMaxTextBytes;
inline constexpr std::size_t kMaxGraphicsBytes = kwelo::kMaxGraphicsBytes;
inline constexpr std::size_t kKeyCount = kwelo::kKeyCount;
// What each command operation collects its reply into.
inline constexpr std::size_t kReplyCapacity = 101;

// Display modes and text-cursor styles as the terminal numbers them.
inline constexpr Byte kNormalVideo = 0x00;
inline constexpr Byte kInverseVideo = 0x01;
inline constexpr Byte kCursorOff = 0x00;
inline constexpr Byte kCursorUnderline = 0x80;
inline constexpr Byte kCursorBlinkInverse = 0xFF;

// Reply lengths the commands stop collecting at.
inline constexpr std::size_t kShortReply = 3;
inline constexpr std::size_t kKeyReply = 8;

// A request frame as it goes on the line: length byte, command letter,
// arguments, check byte.
struct Request {
  static constexpr std::size_t kCapacity = 3 + kMaxGraphicsBytes;  // the longest: 16 graphics bytes
  std::array<Byte, kCapacity> bytes{};
  std::size_t size = 0;
  std::size_t expected = kShortReply;
  std::span<const Byte> Frame() const { return {bytes.data(), size}; }
};

Request Reset();
Request ClearScreen();
Request SetDisplayMode(Byte mode);
Request SetCursorMode(Byte style);
Request SetTextCursor(Byte x, Byte y);
Request SetGraphicCursor(Byte x, Byte y);
// Windows-1252 bytes, cut after the 14th; none gives 02 50 52.
Request PrintString(std::string_view windows1252);
// At most 16 of the bytes go.
Request WriteGraphics(std::span<const Byte> data);
Request ReadKeyBuffer();

// The five key bytes of an accepted key-buffer reply, from its payload
// alone: positions a short reply does not cover read 00, rather than its
// check byte or what the buffer held before.
std::array<Byte, kKeyCount> KeysOf(std::span<const Byte> reply);

}  // namespace vuvi::commands
