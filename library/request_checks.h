// The checks every request's arguments pass before anything is sent or
// queued: one copy for both faces of the terminal.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "kwelo/limits.h"
#include "kwelo/result.h"
#include "kwelo/terminal.h"

namespace kwelo::detail {

// Both bounds count as allowed. For "x", 7, 0 and 5 the text is "x: must be from 0 to 5, not 7".
inline Result OutOfRange(const char* name, int value, int lo, int hi) {
  return Result::InvalidArgument(std::string(name) + ": must be from " + std::to_string(lo) + " to " +
                                 std::to_string(hi) + ", not " + std::to_string(value));
}

// x is judged first, so when both are wrong only x is named. Terminal narrows the values to a Byte
// only after this check.
inline std::optional<Result> CheckCursor(int x, int y) {
  if (x < 0 || x > kMaxCursorX) return OutOfRange("x", x, 0, kMaxCursorX);
  if (y < 0 || y > kMaxCursorY) return OutOfRange("y", y, 0, kMaxCursorY);
  return std::nullopt;
}

// A cast can put any number into the enum, hence the test against each style and the number in the
// message.
inline std::optional<Result> CheckCursorStyle(CursorStyle style) {
  if (style == CursorStyle::Off || style == CursorStyle::Underline || style == CursorStyle::Blink) return std::nullopt;
  return Result::InvalidArgument("style: must be Off, Underline or Blink, not " +
                                 std::to_string(static_cast<int>(style)));
}

// No bytes at all are refused just like too many; exactly kMaxGraphicsBytes pass.
inline std::optional<Result> CheckGraphics(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && bytes.size() <= kMaxGraphicsBytes) return std::nullopt;
  return Result::InvalidArgument("bytes: must be 1 to " + std::to_string(kMaxGraphicsBytes) + " bytes, not " +
                                 std::to_string(bytes.size()));
}

inline std::optional<Result> CheckFirstRow(int first_row) {
  if (first_row >= 0 && first_row <= kMaxCursorY) return std::nullopt;
  return OutOfRange("first_row", first_row, 0, kMaxCursorY);
}

// A std::string can carry a NUL, but a system path ends at the first one and would name another
// device. An empty path passes this check.
inline std::optional<Result> CheckDevicePath(const std::string& device_path) {
  if (device_path.find('\0') == std::string::npos) return std::nullopt;
  return Result::InvalidArgument("device_path: holds a NUL character");
}

}  // namespace kwelo::detail
