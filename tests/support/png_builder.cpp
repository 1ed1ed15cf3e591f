/*
 * Encodes a picture given as a colour function into PNG bytes in memory, and rewrites the size in
 * a finished file's header. For a palette picture the function runs over all pixels first to
 * collect the colours and again as rows are built, so it must answer the same each time. libpng
 * hands its output to a callback that appends to the result, and its errors jump back to a point
 * that returns an empty vector.
 */
#include "tests/support/png_builder.h"

#include <zlib.h>

#include <csetjmp>
#include <utility>

namespace vuvi::testing {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Frees the libpng structs on each return from WritePng; info may still be null when only png was
// created.
struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

std::vector<png_byte> Row(const PngSpec& spec, const std::function<std::uint32_t(int, int)>& colour,
                          const std::vector<std::uint32_t>& palette, int y) {
  std::vector<png_byte> row;
  const int bytes = spec.bit_depth / 8;
  // Repeating the byte maps 0xFF to 0xFFFF, full scale at 16 bits, which padding with zero would
  // miss.
  const auto put = [&](std::uint8_t level) {
    for (int i = 0; i < bytes; ++i) row.push_back(level);
  };
  for (int x = 0; x < spec.width; ++x) {
    const std::uint32_t c = colour(x, y);
    // Narrowing drops the higher channels: 0x80FF4020 gives a 0x80, r 0xFF, g 0x40, b 0x20.
    const std::uint8_t a = c >> 24, r = c >> 16, g = c >> 8, b = c;
    switch (spec.color_type) {
      case PNG_COLOR_TYPE_GRAY: put(r); break;
      case PNG_COLOR_TYPE_RGB: put(r), put(g), put(b); break;
      case PNG_COLOR_TYPE_RGB_ALPHA: put(r), put(g), put(b), put(a); break;
      case PNG_COLOR_TYPE_PALETTE: {
        // The search relies on WritePng having put each colour of the picture into the palette
        // beforehand.
        std::size_t i = 0;
        while (palette[i] != c) ++i;
        row.push_back(static_cast<png_byte>(i));
        break;
      }
    }
  }
  return row;
}

}  // namespace

std::vector<std::uint8_t> WritePng(const PngSpec& spec, const std::function<std::uint32_t(int x, int y)>& colour) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> palette;
  if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int y = 0; y < spec.height; ++y) {
      for (int x = 0; x < spec.width; ++x) {
        const std::uint32_t c = colour(x, y);
        std::size_t i = 0;
        while (i < palette.size() && palette[i] != c) ++i;
        if (i == palette.size()) palette.push_back(c);
      }
    }
  }
  Writer writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!writer.png) return {};
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) return {};
  // Has to come before the calls below: with no error handler given, libpng reports a refused spec
  // by jumping here.
  if (setjmp(png_jmpbuf(writer.png))) return {};
  png_set_write_fn(writer.png, &out, Append, nullptr);
  // Quick rather than small: the benchmark writes pictures of 16 million pixels.
  png_set_compression_level(writer.png, 1);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
               spec.bit_depth, spec.color_type, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> entries;
    for (std::uint32_t c : palette) {
      entries.push_back(
          png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    }
    png_set_PLTE(writer.png, writer.info, entries.data(), static_cast<int>(entries.size()));
  }
  png_write_info(writer.png, writer.info);
  // libpng picks each pass's pixels out of the whole rows it is given.
  const int passes = spec.interlaced ? png_set_interlace_handling(writer.png) : 1;
  // Interlaced pictures take seven passes, so each row is built and handed over seven times.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < spec.height; ++y) {
      std::vector<png_byte> row = Row(spec, colour, palette, y);
      png_write_row(writer.png, row.data());
    }
  }
  png_write_end(writer.png, nullptr);
  return out;
}

void ClaimSize(unsigned char* png, std::size_t size, std::uint32_t width, std::uint32_t height, bool mend_check) {
  // The IHDR chunk: its length at 8, type at 12, width at 16, height at 20,
  // its CRC over type and data at 29.
  constexpr std::size_t kIhdrType = 12, kIhdrCrc = 29;
  if (size < kIhdrCrc + 4) return;
  for (auto [at, value] : {std::pair{std::size_t{16}, width}, std::pair{std::size_t{20}, height}}) {
    // Big-endian, as PNG stores numbers: 300 becomes 00 00 01 2C.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  }
  // Computed after the new sizes are in place, over 17 bytes: 4 of type and 13 of data.
  auto crc = static_cast<std::uint32_t>(::crc32(0, png + kIhdrType, kIhdrCrc - kIhdrType));
  if (!mend_check) crc ^= 1;
  for (int i = 0; i < 4; ++i) png[kIhdrCrc + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

}  // namespace vuvi::testing
