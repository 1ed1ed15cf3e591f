// The terminal's numbers that every program driving it needs: the LCD's
// size, what one command carries, and the ranges the front ends allow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwelo {

inline constexpr int kLcdWidth = 84;
inline constexpr int kLcdHeight = 48;
inline constexpr int kLcdBanks = kLcdHeight / 8;
// The packed display image: byte i is column i mod 84 of bank i div 84,
// bit j of it row 8 * bank + j; a set bit is black.
inline constexpr std::size_t kDisplayImageSize = kLcdWidth * kLcdBanks;  // 504

inline constexpr std::size_t kMaxTextBytes = 14;      // one print command
inline constexpr std::size_t kMaxGraphicsBytes = 16;  // one graphics command
inline constexpr std::size_t kKeyCount = 5;           // the key buffer
inline constexpr int kUploadChunks = 32;              // graphics commands of a whole upload

// Cursor positions: x in pixels (0..84), y in text rows / banks (0..5).
inline constexpr int kMaxCursorX = 84;
inline constexpr int kMaxCursorY = 5;

// The text page: 6-pixel cells, 14 to a row, 6 rows.
inline constexpr int kTextColumns = 14;
inline constexpr int kTextRows = 6;

// A picture's threshold: black where the luminance is below it.
inline constexpr int kMinThreshold = 0;
inline constexpr int kMaxThreshold = 255;

// How many pixels a picture may have: one read whole, and one scaled into
// the LCD while it is decoded (fitted from a PNG, BMP or baseline JPEG
// file).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{4096} * 4096;  // 16,777,216
inline constexpr std::int64_t kMaxFittedPixels = 16 * kMaxPicturePixels;     // 268,435,456

// The no-reply time limit of every command.
inline constexpr int kReplyTimeLimitMs = 300;

// The command letters, second byte of each request.
namespace letter {
inline constexpr std::uint8_t kReset = 'R';
inline constexpr std::uint8_t kClearScreen = 'C';
inline constexpr std::uint8_t kVideo = 'M';
inline constexpr std::uint8_t kCursorStyle = 'K';
inline constexpr std::uint8_t kTextCursor = 'S';
inline constexpr std::uint8_t kGraphicsCursor = 's';
inline constexpr std::uint8_t kPrint = 'P';
inline constexpr std::uint8_t kGraphics = 'H';
inline constexpr std::uint8_t kReadKeys = 'T';
}  // namespace letter

}  // namespace kwelo
