#include "picture/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "picture/lcd_scaler.h"

namespace vuvi::picture {

namespace {

struct Input {
  const ByteSource* bytes = nullptr;
  std::int64_t offset = 0;
  std::string error;  // libpng's message, kept instead of printed
};

// libpng reports through these; both run inside libpng's C frames, so they
// hold no C++ object across the jump back to the setjmp in our caller.
void OnError(png_structp png, png_const_charp message) {
  static_cast<Input*>(png_get_error_ptr(png))->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
  // A warning leaves the picture readable; the user hears of it through
  // nothing but the picture.
}

void OnRead(png_structp png, png_bytep data, png_size_t length) {
  Input* input = static_cast<Input*>(png_get_io_ptr(png));
  const std::size_t got = input->bytes->ReadAt(input->offset, std::span<std::uint8_t>(data, length));
  input->offset += static_cast<std::int64_t>(got);
  if (got < length) png_error(png, "the file is cut short");
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> first_bytes) {
  return first_bytes.size() >= 8 && png_sig_cmp(first_bytes.data(), 0, 8) == 0;
}

struct PngDecoder::Library {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Input input;
  ~Library() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

PngDecoder::PngDecoder(const ByteSource& bytes, const PixelCap& cap) : png_(std::make_unique<Library>()) {
  Library& lib = *png_;
  lib.input.bytes = &bytes;
  lib.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &lib.input, OnError, OnWarning);
  if (lib.png) lib.info = png_create_info_struct(lib.png);
  if (!lib.png || !lib.info) {
    error_ = "not enough memory to read the PNG picture";
    return;
  }
  png_set_read_fn(lib.png, &lib.input, OnRead);
  // No limit of libpng's own gets in the way of the pixel cap, which is ours.
  png_set_user_limits(lib.png, 0x7fffffff, 0x7fffffff);
  if (setjmp(png_jmpbuf(lib.png))) {
    error_ = "not a valid PNG picture: " + lib.input.error;
    return;
  }
  png_read_info(lib.png, lib.info);
  const png_uint_32 width = png_get_image_width(lib.png, lib.info);
  const png_uint_32 height = png_get_image_height(lib.png, lib.info);
  if (!cap.Takes(width, height)) {
    error_ = cap.Refusal(width, height);
    return;
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  interlaced_ = png_get_interlace_type(lib.png, lib.info) != PNG_INTERLACE_NONE;

  // Every kind of PNG comes out as 8-bit RGBA.
  png_set_expand(lib.png);
  png_set_strip_16(lib.png);
  png_set_gray_to_rgb(lib.png);
  png_set_add_alpha(lib.png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(lib.png, lib.info);
}

PngDecoder::~PngDecoder() = default;

namespace {

struct Layout {
  int width = 0;
  int height = 0;
  bool interlaced = false;
};

// The one frame with a jump point besides the header's: nothing declared
// before the setjmp changes after it.
bool ReadPixels(png_structp png, const Layout& layout, std::vector<png_byte>& row, std::vector<std::uint32_t>& colours,
                const PngPixelSink& sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int passes = layout.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  const png_uint_32 w = static_cast<png_uint_32>(layout.width), h = static_cast<png_uint_32>(layout.height);
  for (int p = 0; p < passes; ++p) {
    const int columns = layout.interlaced ? static_cast<int>(PNG_PASS_COLS(w, p)) : layout.width;
    const int rows = layout.interlaced ? static_cast<int>(PNG_PASS_ROWS(h, p)) : layout.height;
    // libpng skips a pass without pixels in the file, and so do we.
    if (columns == 0 || rows == 0) continue;
    const int x0 = layout.interlaced ? static_cast<int>(PNG_PASS_START_COL(p)) : 0;
    const int dx = layout.interlaced ? 1 << PNG_PASS_COL_SHIFT(p) : 1;
    const int y0 = layout.interlaced ? static_cast<int>(PNG_PASS_START_ROW(p)) : 0;
    const int dy = layout.interlaced ? 1 << PNG_PASS_ROW_SHIFT(p) : 1;
    for (int r = 0; r < rows; ++r) {
      png_read_row(png, row.data(), nullptr);
      for (int i = 0; i < columns; ++i) {
        const png_byte* px = &row[static_cast<std::size_t>(i) * 4];
        colours[static_cast<std::size_t>(i)] =
            OnWhite(std::uint32_t{px[3]} << 24 | std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2]);
      }
      sink(y0 + r * dy, x0, dx, colours.data(), columns);
    }
  }
  return true;
}

}  // namespace

bool PngDecoder::Decode(const PngPixelSink& sink) {
  if (!error_.empty()) return false;
  Library& lib = *png_;
  // Allocated outside the jump's reach: a longjmp must not skip a destructor.
  std::vector<png_byte> row(png_get_rowbytes(lib.png, lib.info));
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(width_));
  if (!ReadPixels(lib.png, Layout{width_, height_, interlaced_}, row, colours, sink)) {
    error_ = "the PNG picture is damaged: " + lib.input.error;
    return false;
  }
  return true;
}

}  // namespace vuvi::picture
