// Packing a picture into the LCD's 504-byte display image and uploading it
// in 32 graphics chunks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/terminal_commands.h"

namespace vuvi::commands {

inline constexpr int kLcdWidth = kwelo::kLcdWidth;
inline constexpr int kLcdHeight = kwelo::kLcdHeight;
inline constexpr int kLcdBanks = kwelo::kLcdBanks;
inline constexpr std::size_t kDisplayImageSize = kwelo::kDisplayImageSize;  // 504
inline constexpr int kProgressMaximum = 503;
// The graphics commands an upload of the whole display image takes.
inline constexpr int kUploadChunks = kwelo::kUploadChunks;  // 32
static_assert(kUploadChunks == static_cast<int>((kDisplayImageSize + kMaxGraphicsBytes - 1) / kMaxGraphicsBytes));

using DisplayImage = std::array<Byte, kDisplayImageSize>;

// A picture read pixel by pixel. Colours are 0x00BBGGRR; only 0 is black.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual std::uint32_t ColorAt(int x, int y) const = 0;
  // Set when the picture cannot be read pixel by pixel (an icon or a
  // metafile): the message the caller shows instead of printing.
  virtual std::optional<std::string> PixelAccessError() const { return std::nullopt; }
};

class UploadProgress {
 public:
  virtual ~UploadProgress() = default;
  virtual void SetPosition(int position) = 0;
  // Asked before each chunk: a caller being shut down can end the upload
  // between exchanges. The window never asks to stop.
  virtual bool StopRequested() const { return false; }
  // After each graphics command of an upload or of an update's runs: whether
  // the terminal accepted it, and the image bytes sent so far of all there
  // are to send.
  virtual void ChunkDone(bool /*accepted*/, int /*sent_bytes*/, int /*total_bytes*/) {}
};

// Byte i covers column i mod 84 of bank i div 84; bit j is row 8 * bank + j.
// A bit is set only for an exactly black pixel; pixels outside the picture
// read as not black and parts beyond 84 x 48 are ignored.
DisplayImage PackDisplayImage(const PixelSource& picture);

struct UploadOutcome {
  std::optional<std::string> refused;  // nothing was sent, for this reason
  int chunks_sent = 0;
  int failed_chunks = 0;           // chunks the terminal did not accept
  std::int16_t first_failure = 0;  // the result code of the first of them
};

// Sends all 32 chunks whatever their results (unless asked to stop),
// setting the progress position to 16k after chunk k and to 504 after the last.
UploadOutcome UploadDisplayImage(TerminalCommands& commands, const DisplayImage& image, UploadProgress& progress);

// Pack then upload, or refuse a picture that cannot be read pixel by pixel.
UploadOutcome PrintPicture(TerminalCommands& commands, const PixelSource& picture, UploadProgress& progress);

}  // namespace vuvi::commands
