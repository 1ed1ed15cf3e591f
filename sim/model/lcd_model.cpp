/*
 * Draws text and raw graphics bytes into one image of 84-byte banks. Print and WriteGraphics each
 * advance their own cursor and wrap it, so the next call carries on where the last one stopped.
 */
#include "sim/model/lcd_model.h"

#include "sim/model/font5x7.h"

namespace vuvi::sim {

void LcdModel::Reset() {
  Clear();
  inverse_ = false;
  cursor_style_ = kCursorOff;
}

void LcdModel::Clear() {
  image_.fill(0);
  text_x_ = text_y_ = 0;
  graphics_x_ = graphics_y_ = 0;
}

void LcdModel::SetTextCursor(int x, int row) {
  text_x_ = x;
  text_y_ = row;
}

void LcdModel::SetGraphicsCursor(int x, int bank) {
  graphics_x_ = x;
  graphics_y_ = bank;
}

void LcdModel::NextTextRow() {
  text_x_ = 0;
  text_y_ = (text_y_ + 1) % kTextRows;
}

void LcdModel::Print(std::span<const std::uint8_t> text) {
  for (std::uint8_t code : text) {
    // A cell starting at column 78 ends exactly at the edge and fits; one starting at 80 would
    // need 86 columns and moves down.
    if (text_x_ + kCellWidth > kLcdColumns) NextTextRow();
    const GlyphColumns glyph = Glyph(code);
    const int base = text_y_ * kLcdColumns + text_x_;
    for (int col = 0; col < kCellWidth; ++col) {
      image_[static_cast<std::size_t>(base + col)] = col < kGlyphWidth ? glyph[static_cast<std::size_t>(col)] : 0;
    }
    text_x_ += kCellWidth;
    // Wrapping at once, not at the next character, keeps text_x_ below 84 in snapshots taken in
    // between.
    if (text_x_ >= kLcdColumns) NextTextRow();
  }
}

void LcdModel::WriteGraphics(std::span<const std::uint8_t> data) {
  for (std::uint8_t byte : data) {
    image_[static_cast<std::size_t>(graphics_y_ * kLcdColumns + graphics_x_)] = byte;
    if (++graphics_x_ == kLcdColumns) {
      graphics_x_ = 0;
      graphics_y_ = (graphics_y_ + 1) % kLcdBanks;
    }
  }
}

void LcdModel::CopyTo(LcdState& state) const {
  state.image = image_;
  state.inverse = inverse_;
  state.cursor_style = cursor_style_;
  state.text_x = text_x_;
  state.text_y = text_y_;
  state.graphics_x = graphics_x_;
  state.graphics_y = graphics_y_;
}

}  // namespace vuvi::sim
