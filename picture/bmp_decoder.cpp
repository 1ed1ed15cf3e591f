#include "picture/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "picture/lcd_scaler.h"
#include "picture/little_endian.h"

namespace vuvi::picture {

namespace {

constexpr std::int64_t kFileHeader = 14;
constexpr std::int64_t kCoreHeader = 12;
constexpr std::int64_t kInfoHeader = 40;
constexpr std::int64_t kOs2Header = 64;
constexpr std::int64_t kLargestHeader = 124;

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// No icon uses a longer colour table than an 8-bit picture indexes.
constexpr std::int64_t kMostIconColours = 256;

// Sequential reads through a window of the source, for RLE streams.
class StreamReader {
 public:
  StreamReader(const ByteSource& bytes, std::int64_t from, std::int64_t end) : bytes_(bytes), next_(from), end_(end) {}

  bool Next(std::uint8_t& byte) {
    // Refills only when the window is used up. next_ moves by what really came, so a short read
    // makes a smaller window but skips no byte.
    if (at_ == filled_) {
      if (next_ >= end_) return false;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(buffer_.size(), end_ - next_));
      filled_ = bytes_.ReadAt(next_, std::span(buffer_.data(), want));
      next_ += static_cast<std::int64_t>(filled_);
      at_ = 0;
      if (filled_ == 0) {
        end_ = next_;  // unreadable from here on: as if the data ended
        return false;
      }
    }
    byte = buffer_[at_++];
    return true;
  }

 private:
  const ByteSource& bytes_;
  std::int64_t next_;
  std::int64_t end_;
  std::array<std::uint8_t, 1 << 16> buffer_{};
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
};

}  // namespace

std::size_t MemoryBytes::ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const {
  // The offset must be known to lie inside the data before the subtraction below, which would
  // otherwise wrap.
  if (into.empty() || offset < 0 || offset >= Size()) return 0;
  const std::size_t count = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(into.data(), bytes_.data() + offset, count);
  return count;
}

// Brings a channel to 0..255. Wide channels drop their low bits: 1023 of 10 bits becomes 1023 >> 2
// = 255. Narrow ones are scaled and rounded: 16 of 5 bits becomes (16 * 255 + 15) / 31 = 132. bits
// must be at least 1, or the division would be by zero; ReadMasks refuses empty masks for that
// reason too.
std::uint8_t BmpDecoder::Channel::Level(std::uint32_t pixel) const {
  const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t value = (pixel >> shift) & max;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

BmpDecoder::BmpDecoder(const ByteSource& bytes, const PixelCap& cap)
    : bytes_(bytes), headers_at_(kFileHeader), cap_(cap) {
  ReadHeaders();
}

BmpDecoder::BmpDecoder(const ByteSource& bytes, IconBitmap icon) : bytes_(bytes), icon_(true), headers_at_(icon.at) {
  ReadHeaders();
}

// Keeps the first reason only, and returns false so that a check can report and leave in one
// statement.
bool BmpDecoder::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

std::string BmpDecoder::Invalid(const std::string& why) const {
  return (icon_ ? "not a valid icon: " : "not a valid bitmap: ") + why;
}

std::string BmpDecoder::CutShort(std::int64_t have, std::int64_t need) const {
  return std::string(icon_ ? "the icon" : "the bitmap") + " is cut short: " + std::to_string(have) + " of its " +
         std::to_string(need) + " bytes are there";
}

bool BmpDecoder::ReadHeaders() {
  const std::int64_t size = bytes_.Size();
  const std::string headers_cut = icon_ ? "the icon's headers are cut short" : "the bitmap's headers are cut short";
  std::int64_t offset = 0;
  if (!icon_) {
    std::array<std::uint8_t, kFileHeader> file{};
    const std::size_t got = bytes_.ReadAt(0, file);
    if (got < 2 || file[0] != 'B' || file[1] != 'M') return Fail(Invalid("it does not start with \"BM\""));
    if (got < kFileHeader) return Fail(headers_cut);
    offset = Le(file, 10, 4);
  }
  // The largest header, and the masks and alpha mask that may follow one of 40 bytes.
  std::array<std::uint8_t, kLargestHeader + 16> head{};
  const std::size_t got = bytes_.ReadAt(headers_at_, head);
  const std::span<const std::uint8_t> h(head.data(), got);
  if (got < 4) return Fail(headers_cut);

  const std::int64_t header = Le(h, 0, 4);
  const bool core = header == kCoreHeader;
  if (!core && header != kInfoHeader && header != 52 && header != 56 && header != kOs2Header && header != 108 &&
      header != kLargestHeader) {
    return Fail(Invalid("unknown header size of " + std::to_string(header) + " bytes"));
  }
  if (static_cast<std::int64_t>(got) < header) return Fail(headers_cut);

  std::int64_t width = 0, height = 0, colours_used = 0, image_size = 0;
  std::uint32_t planes = 0;
  if (core) {
    width = Le(h, 4, 2);
    height = Le(h, 6, 2);
    planes = Le(h, 8, 2);
    bits_ = static_cast<int>(Le(h, 10, 2));
  } else {
    width = static_cast<std::int32_t>(Le(h, 4, 4));
    height = static_cast<std::int32_t>(Le(h, 8, 4));
    planes = Le(h, 12, 2);
    bits_ = static_cast<int>(Le(h, 14, 2));
    compression_ = Le(h, 16, 4);
    image_size = Le(h, 20, 4);
    colours_used = Le(h, 32, 4);
  }
  if (planes != 1) return Fail(Invalid(std::to_string(planes) + " colour planes instead of 1"));
  top_down_ = height < 0;
  if (top_down_) height = -height;
  // An icon's bitmap holds the AND mask's rows below the picture's.
  if (icon_ && top_down_) return Fail(Invalid("its bitmap's rows run from the top, which icons never do"));
  if (icon_) height /= 2;
  if (width <= 0 || height <= 0) {
    return Fail(Invalid("it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels"));
  }
  // A few bytes of an RLE stream can stand for any number of pixels, which
  // take their time however small the memory: such a file gets no more
  // than a picture held whole.
  const PixelCap& cap = compression_ == kRle8 || compression_ == kRle4 ? PixelCap{} : cap_;
  if (!cap.Takes(width, height)) return Fail(cap.Refusal(width, height));
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);

  const bool depth_known = core ? (bits_ == 1 || bits_ == 4 || bits_ == 8 || bits_ == 24)
                                : (bits_ == 1 || bits_ == 4 || bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
  if (!depth_known) return Fail(Invalid(std::to_string(bits_) + " bits per pixel"));
  const bool rle = compression_ == kRle8 || compression_ == kRle4;
  const bool fields = compression_ == kBitFields || compression_ == kAlphaBitFields;
  // OS/2 uses 3 and 4 for its own Huffman and RLE24 coding; an icon's mask
  // has no place after an RLE stream.
  if (!(compression_ == kRgb || rle || fields) || (header == kOs2Header && fields) || (icon_ && rle)) {
    return Fail(Invalid("compression " + std::to_string(compression_) + " is not supported"));
  }
  if ((compression_ == kRle8 && bits_ != 8) || (compression_ == kRle4 && bits_ != 4) ||
      (fields && bits_ != 16 && bits_ != 32)) {
    return Fail(Invalid("compression " + std::to_string(compression_) + " does not go with " + std::to_string(bits_) +
                        " bits"));
  }
  if (rle && top_down_) return Fail(Invalid("a top-down bitmap cannot be RLE-compressed"));

  std::int64_t table_at = headers_at_ + header;
  if (fields) {
    if (header >= 52) {
      if (!ReadMasks(h.subspan(kInfoHeader, 12))) return false;
    } else {
      // After a 40-byte header the masks follow it, before the colour table.
      const std::int64_t count = compression_ == kAlphaBitFields ? 16 : 12;
      if (static_cast<std::int64_t>(got) < header + count) return Fail(headers_cut);
      if (!ReadMasks(h.subspan(static_cast<std::size_t>(header), 12))) return false;
      table_at += count;
    }
  } else if (bits_ == 16) {
    red_ = {10, 5};
    green_ = {5, 5};
    blue_ = {0, 5};
  } else {
    red_ = {16, 8};
    green_ = {8, 8};
    blue_ = {0, 8};
  }
  plain_ = red_.shift == 16 && red_.bits == 8 && green_.shift == 8 && green_.bits == 8 && blue_.shift == 0 &&
           blue_.bits == 8;
  if (icon_) return ReadIconLayout(table_at, colours_used, core ? 3 : 4);

  if (offset < table_at) {
    return Fail(Invalid("its pixel data would start at byte " + std::to_string(offset) + ", inside its headers"));
  }
  if (bits_ <= 8) {
    const std::int64_t entries = std::int64_t{1} << bits_;
    ReadPalette(table_at, offset, core ? 3 : 4, core || colours_used == 0 ? entries : std::min(colours_used, entries));
  }

  pixels_at_ = offset;
  if (rle) {
    pixels_end_ = image_size != 0 ? std::min(size, offset + image_size) : size;
  } else {
    stride_ = (width * bits_ + 31) / 32 * 4;
    const std::int64_t needed = offset + stride_ * height;
    if (size < needed) return Fail(CutShort(size, needed));
  }
  return true;
}

// An icon says where its pixels start only by the length of its colour
// table: as many entries as it declares, or as its depth indexes.
bool BmpDecoder::ReadIconLayout(std::int64_t table_at, std::int64_t colours_used, int entry_size) {
  if (colours_used > kMostIconColours) {
    return Fail(Invalid("its colour table would hold " + std::to_string(colours_used) + " colours, more than " +
                        std::to_string(kMostIconColours)));
  }
  const std::int64_t indexed = bits_ <= 8 ? std::int64_t{1} << bits_ : 0;
  const std::int64_t table = colours_used != 0 ? colours_used : indexed;
  pixels_at_ = table_at + table * entry_size;
  if (bits_ <= 8) ReadPalette(table_at, pixels_at_, entry_size, std::min(table, indexed));

  const std::int64_t size = bytes_.Size();
  stride_ = (std::int64_t{width_} * bits_ + 31) / 32 * 4;
  mask_at_ = pixels_at_ + stride_ * height_;
  if (size < mask_at_) return Fail(CutShort(size, mask_at_));
  mask_stride_ = (std::int64_t{width_} + 31) / 32 * 4;
  alpha_ = bits_ == 32 && compression_ == kRgb && IconAlphaUsed();
  const std::int64_t needed = mask_at_ + mask_stride_ * height_;
  if (!alpha_ && size < needed) return Fail(CutShort(size, needed));
  return true;
}

// Whether any pixel's fourth byte is not 0: then it is alpha, as Windows
// takes it; an icon written without alpha leaves them all 0.
bool BmpDecoder::IconAlphaUsed() {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride_));
  for (int y = 0; y < height_; ++y) {
    const std::int64_t at = pixels_at_ + y * stride_;
    if (bytes_.ReadAt(at, row) != row.size()) return false;
    for (int x = 0; x < width_; ++x) {
      if (row[4 * static_cast<std::size_t>(x) + 3] != 0) return true;
    }
  }
  return false;
}

bool BmpDecoder::ReadMasks(std::span<const std::uint8_t> masks) {
  // An alpha mask, where there is one, says nothing about the colours shown.
  const std::uint32_t red = Le(masks, 0, 4), green = Le(masks, 4, 4), blue = Le(masks, 8, 4);
  // Needs 64 bits, since for 32-bit pixels the limit is 2^32.
  const std::uint64_t limit = std::uint64_t{1} << bits_;
  for (const std::uint32_t mask : {red, green, blue}) {
    // Shifted down, a single run of set bits plus 1 is a power of two: 0x7E0 >> 5 is 0x3F, plus 1
    // is 0x40. With a gap it is not: 5 plus 1 is 6.
    const int shift = std::countr_zero(mask);
    // One run of set bits each, inside the pixel: a zero mask would leave a
    // colour without a source.
    if (mask == 0 || mask >= limit || !std::has_single_bit((std::uint64_t{mask} >> shift) + 1)) {
      return Fail(Invalid("its colour masks are not one run of bits each for red, green and blue"));
    }
  }
  if ((red & green) || (red & blue) || (green & blue)) return Fail(Invalid("its colour masks overlap"));
  const auto channel = [](std::uint32_t mask) { return Channel{std::countr_zero(mask), std::popcount(mask)}; };
  red_ = channel(red);
  green_ = channel(green);
  blue_ = channel(blue);
  return true;
}

void BmpDecoder::ReadPalette(std::int64_t table_at, std::int64_t table_end, int entry_size, std::int64_t declared) {
  // The palette gets its full 2^bits_ entries however few the file holds, so no index from the
  // pixel data can fall outside it.
  palette_.assign(std::size_t{1} << bits_, kWhite);
  // Only the entries that lie before the pixel data and inside the file;
  // indices beyond them stay white.
  const std::int64_t end = std::min(table_end, bytes_.Size());
  // The room before the pixels limits the count: 4-byte entries from byte 54 with pixels at byte
  // 118 leave (118 - 54) / 4 = 16, whatever was declared.
  const std::int64_t count = std::min(declared, end > table_at ? (end - table_at) / entry_size : 0);
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count * entry_size));
  const std::size_t got = bytes_.ReadAt(table_at, table);
  // Goes by the bytes that really came: an entry read only in part stays white.
  for (std::size_t i = 0; (i + 1) * static_cast<std::size_t>(entry_size) <= got; ++i) {
    const std::uint8_t* entry = table.data() + i * static_cast<std::size_t>(entry_size);
    // Entries are stored blue, green, red; a fourth byte is ignored.
    palette_[i] = std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
  }
}

// With 5-5-5 channels 0x7C00 becomes 0xFF0000.
std::uint32_t BmpDecoder::Direct(std::uint32_t pixel) const {
  return std::uint32_t{red_.Level(pixel)} << 16 | std::uint32_t{green_.Level(pixel)} << 8 | blue_.Level(pixel);
}

bool BmpDecoder::Decode(int columns, int rows, const BmpRowSink& sink) {
  if (!error_.empty()) return false;
  // Asking for more than the picture has gives the whole picture, so the sink gets no row or
  // column outside it.
  columns = std::clamp(columns, 0, width_);
  rows = std::clamp(rows, 0, height_);
  if (compression_ == kRle8 || compression_ == kRle4) return DecodeRle(columns, rows, sink);
  return DecodeUncompressed(columns, rows, sink);
}

bool BmpDecoder::DecodeUncompressed(int columns, int rows, const BmpRowSink& sink) {
  const auto row_bytes = static_cast<std::size_t>((std::int64_t{columns} * bits_ + 7) / 8);
  std::vector<std::uint8_t> row(row_bytes);
  const bool masked = icon_ && !alpha_;
  std::vector<std::uint8_t> mask(masked ? (static_cast<std::size_t>(columns) + 7) / 8 : 0);
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(columns));
  const auto unreadable = [this](std::int64_t at) {
    return Fail(std::string(icon_ ? "the icon" : "the bitmap") + " cannot be read at byte " + std::to_string(at));
  };
  for (int y = 0; y < rows; ++y) {
    const std::int64_t file_row = top_down_ ? y : height_ - 1 - y;
    const std::int64_t at = pixels_at_ + file_row * stride_;
    if (bytes_.ReadAt(at, row) != row_bytes) return unreadable(at);
    for (std::size_t x = 0; x < colours.size(); ++x) {
      switch (bits_) {
        case 1: colours[x] = palette_[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: colours[x] = palette_[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
        case 8: colours[x] = palette_[row[x]]; break;
        case 16: colours[x] = Direct(Le(row, 2 * x, 2)); break;
        // Most files keep 8 bits a channel where the format puts them by
        // default: then the bytes are the colour, which spares a large
        // picture most of the time it takes.
        case 24: colours[x] = plain_ ? Le(row, 3 * x, 3) : Direct(Le(row, 3 * x, 3)); break;
        default: colours[x] = plain_ ? Le(row, 4 * x, 4) & kWhite : Direct(Le(row, 4 * x, 4)); break;
      }
    }
    if (alpha_) {
      for (std::size_t x = 0; x < colours.size(); ++x)
        colours[x] = OnWhite(std::uint32_t{row[4 * x + 3]} << 24 | colours[x]);
    } else if (masked) {
      const std::int64_t mask_row = mask_at_ + file_row * mask_stride_;
      if (bytes_.ReadAt(mask_row, mask) != mask.size()) return unreadable(mask_row);
      for (std::size_t x = 0; x < colours.size(); ++x) {
        if ((mask[x / 8] >> (7 - x % 8)) & 1) colours[x] = kWhite;
      }
    }
    sink(y, colours);
  }
  return true;
}

// The stream runs bottom row first: rows are handed out as the stream leaves
// them, so only one row is held, however large the picture.
bool BmpDecoder::DecodeRle(int columns, int rows, const BmpRowSink& sink) {
  const bool four = compression_ == kRle4;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns), 0);  // colour indices
  std::vector<std::uint32_t> colours(line.size());
  int row = 0;  // counted from the bottom
  // Counts across the full width, not just the wanted columns, since deltas and runs are relative
  // to it.
  int x = 0;

  // Ends the current row and hands out every row before `target`: what the
  // stream skipped keeps index 0.
  const auto advance_to = [&](std::int64_t target) {
    // A delta may point above the picture; the limit keeps row within 0 to height_.
    target = std::min<std::int64_t>(target, height_);
    for (; row < target; ++row) {
      const int y = height_ - 1 - row;
      // When only a top part is wanted, the lower rows come first in the stream and must be
      // decoded, but they are not handed out.
      if (y < rows) {
        for (std::size_t i = 0; i < line.size(); ++i) colours[i] = palette_[line[i]];
        sink(y, colours);
      }
      std::fill(line.begin(), line.end(), 0);
    }
  };
  // Pixels beyond the row's end or the last row are dropped.
  const auto put = [&](std::uint8_t index) {
    if (x < columns && row < height_) line[static_cast<std::size_t>(x)] = index;
    // x stops at width_: surplus pixels neither carry it further nor wrap into the next row.
    if (x < width_) ++x;
  };

  StreamReader stream(bytes_, pixels_at_, pixels_end_);
  const auto cut_short = [this] { return Fail("the bitmap is cut short: its RLE data ends before its end mark"); };
  for (;;) {
    std::uint8_t count = 0, value = 0;
    // Data that ends between two commands is not yet an error; the test after the loop decides.
    if (!stream.Next(count) || !stream.Next(value)) break;
    if (count > 0) {  // a run of one index, or of two alternating ones
      // In RLE4 the value holds two indices: 05 12 puts 1 2 1 2 1. In RLE8 the same bytes put
      // index 0x12 five times.
      for (int i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0xF : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        advance_to(std::int64_t{row} + 1);
        x = 0;
        break;
      case 1:  // end of bitmap
        // Rows the stream did not reach are still handed out, in the colour of index 0, so the
        // sink gets each wanted row.
        advance_to(height_);
        return true;
      case 2: {  // delta: right and up
        std::uint8_t dx = 0, dy = 0;
        if (!stream.Next(dx) || !stream.Next(dy)) return cut_short();
        // With dy 0 the row stays open and keeps its pixels. Unlike an end of line, a move up does
        // not reset x.
        if (dy > 0) advance_to(std::int64_t{row} + dy);
        x = std::min(x + dx, width_);
        break;
      }
      default: {  // literal indices, padded to a whole 16-bit word
        // In RLE4 a value of 5 takes 3 bytes and one of padding, and the low half of the third
        // byte is unused.
        const int bytes = four ? (value + 1) / 2 : value;
        for (int i = 0; i < bytes + bytes % 2; ++i) {
          std::uint8_t byte = 0;
          if (!stream.Next(byte)) return cut_short();
          // The padding byte has to be read, or the next command would start one byte early, but
          // it puts no pixel.
          if (i >= bytes) continue;
          if (!four) {
            put(byte);
          } else {
            put(byte >> 4);
            if (2 * i + 1 < value) put(byte & 0xF);
          }
        }
        break;
      }
    }
  }
  // Without an end mark the stream must at least have left the last row.
  if (row < height_) return cut_short();
  return true;
}

}  // namespace vuvi::picture
