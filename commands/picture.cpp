/*
 * Packs a picture into bank-ordered bytes and sends them in chunks, reporting to the progress
 * object after each one. PrintPicture chains both steps, but returns before sending when the
 * source denies pixel access. A rejected chunk is only counted; a stop request alone ends the loop
 * early.
 */
#include "commands/picture.h"

#include <algorithm>

namespace vuvi::commands {

namespace {

constexpr std::size_t kChunk = 16;

bool IsBlack(const PixelSource& picture, int x, int y) {
  // Tested before ColorAt, which therefore gets no coordinate past the right or bottom edge; a
  // small picture leaves the rest unset.
  if (x >= picture.Width() || y >= picture.Height()) return false;
  return picture.ColorAt(x, y) == 0;
}

}  // namespace

DisplayImage PackDisplayImage(const PixelSource& picture) {
  DisplayImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) {
    const int column = static_cast<int>(i % kLcdWidth);
    const int bank = static_cast<int>(i / kLcdWidth);
    Byte byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // For i = 100, column is 16 and bank 1, so bit 3 comes from row 11.
      if (IsBlack(picture, column, 8 * bank + bit)) byte |= static_cast<Byte>(1u << bit);
    }
    image[i] = byte;
  }
  return image;
}

UploadOutcome UploadDisplayImage(TerminalCommands& commands, const DisplayImage& image, UploadProgress& progress) {
  UploadOutcome outcome;
  for (std::size_t offset = 0; offset < image.size(); offset += kChunk) {
    if (progress.StopRequested()) break;
    // 504 is 31 * 16 + 8, so the last chunk carries 8 bytes.
    const std::size_t count = std::min(kChunk, image.size() - offset);
    std::array<Byte, kChunk> chunk{};
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), count, chunk.begin());
    ++outcome.chunks_sent;
    const bool accepted = commands.CmdWriteGraphics(chunk, static_cast<std::int16_t>(count)) == 0;
    // The post-increment is zero just once, so later failures cannot overwrite the first result
    // code.
    if (!accepted && outcome.failed_chunks++ == 0) outcome.first_failure = commands.Link().LastResult();
    progress.ChunkDone(accepted, static_cast<int>(offset + count), static_cast<int>(image.size()));
    // The last chunk moves the bar one past its maximum, which shows full.
    progress.SetPosition(count == kChunk ? static_cast<int>(offset) : static_cast<int>(image.size()));
  }
  return outcome;
}

UploadOutcome PrintPicture(TerminalCommands& commands, const PixelSource& picture, UploadProgress& progress) {
  UploadOutcome outcome;
  if (auto error = picture.PixelAccessError()) {
    outcome.refused = std::move(error);
    return outcome;
  }
  return UploadDisplayImage(commands, PackDisplayImage(picture), progress);
}

}  // namespace vuvi::commands
