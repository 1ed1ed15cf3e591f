// Picture files and pixels in memory brought to the LCD, through the same
// reading and rendering vuvictl uses.
#include <QImage>
#include <limits>

#include "kwelo/picture.h"
#include "library/dither_methods.h"
#include "picture/bmp_decoder.h"
#include "picture/lcd_render.h"
#include "picture/picture_reader.h"

namespace kwelo {

namespace {

namespace picture = vuvi::picture;

// The image stays at its default and only the error is filled in. The name comes first so that the
// message tells which picture it is about, as in "logo.bmp: no such dither method".
Packed Failure(std::string_view name, const std::string& why) {
  Packed packed;
  packed.error = std::string(name) + ": " + why;
  return packed;
}

// What is wrong with the options, if anything: the rest of the API refuses
// such arguments before anything is done, and so does this.
std::optional<std::string> OptionsError(const PictureOptions& options) {
  // Both limits are themselves allowed. This test comes before the one for a threshold together
  // with a dither method, so a threshold out of range is the fault reported when both apply.
  if (options.threshold && (*options.threshold < kMinThreshold || *options.threshold > kMaxThreshold)) {
    return "the threshold must be from " + std::to_string(kMinThreshold) + " to " + std::to_string(kMaxThreshold) +
           ", not " + std::to_string(*options.threshold);
  }
  if (options.threshold && options.dither) return "a threshold and a dither method: give one of them";
  // An enum can hold a number that is none of its methods; InternalDither gives nothing for it,
  // and that is refused here.
  if (options.dither && !InternalDither(*options.dither)) return "no such dither method";
  return std::nullopt;
}

// Call this only after OptionsError has found nothing: an unknown dither method would turn into an
// empty lcd.dither here, the same as when no method was asked for.
picture::LcdOptions ToLcd(const PictureOptions& options) {
  picture::LcdOptions lcd;
  lcd.fit = options.fit;
  lcd.threshold = options.threshold;
  if (options.dither) lcd.dither = InternalDither(*options.dither);  // checked before
  lcd.invert = options.invert;
  return lcd;
}

PictureNote::Kind KindOf(picture::LcdNote::Kind kind) {
  switch (kind) {
    case picture::LcdNote::Kind::Scaled: return PictureNote::Kind::Scaled;
    case picture::LcdNote::Kind::Cut: return PictureNote::Kind::Cut;
    case picture::LcdNote::Kind::CutAndPadded: return PictureNote::Kind::CutAndPadded;
    case picture::LcdNote::Kind::Padded: return PictureNote::Kind::Padded;
    case picture::LcdNote::Kind::StaysWhite: return PictureNote::Kind::StaysWhite;
    case picture::LcdNote::Kind::DarkNotBlack: return PictureNote::Kind::DarkNotBlack;
  }
  // Reached only by a value that is none of the kinds. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point to a kind added later.
  return PictureNote::Kind::Scaled;
}

// The last step that PackFile, PackEncoded and PackRgba share. load.image may be only a part of
// the picture, so load.size is passed beside it to give the size of the whole.
Packed Render(const picture::PictureLoad& load, std::string_view name, const PictureOptions& options) {
  if (!load.error.empty()) return Failure(name, load.error);
  const picture::LcdPicture lcd = picture::RenderForLcd(load.image, load.size, ToLcd(options));
  Packed packed;
  packed.image = lcd.image;
  for (const picture::LcdNote& internal : lcd.notes) {
    PictureNote note;
    note.kind = KindOf(internal.kind);
    note.name = std::string(name);
    note.width = internal.size.width();
    note.height = internal.size.height();
    note.scaled_width = internal.scaled.width();
    note.scaled_height = internal.scaled.height();
    note.percent = internal.percent;
    // NoteText chooses its wording and its advice by these two, so they must be set before the
    // text is made.
    note.threshold = options.threshold;
    note.dither = options.dither;
    note.text = note.name + ": " + NoteText(note);
    packed.notes.push_back(std::move(note));
  }
  return packed;
}

}  // namespace

Packed PackFile(const std::string& path, const PictureOptions& options) {
  const std::string name = picture::PictureName(path);
  // Bad options are refused before the file is touched, so they are reported even when the file
  // could not be read either.
  if (auto error = OptionsError(options)) return Failure(name, *error);
  const picture::LcdOptions lcd = ToLcd(options);
  return Render(picture::ReadPictureFile(path, lcd), name, options);
}

Packed PackEncoded(std::span<const std::uint8_t> bytes, const PictureOptions& options, std::string_view name) {
  if (auto error = OptionsError(options)) return Failure(name, *error);
  // qsizetype is signed: a larger count would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) {
    return Failure(name, "too many bytes for a picture");
  }
  const picture::LcdOptions lcd = ToLcd(options);
  // Read in place: the bytes stay the caller's.
  const QByteArray encoded =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // encoded points at the caller's bytes without a copy, so they must stay in place and unchanged
  // until the reading is done.
  return Render(picture::ReadPictureBytes(encoded, lcd), name, options);
}

Packed PackRgba(int width, int height, std::span<const std::uint8_t> rgba, const PictureOptions& options,
                std::string_view name) {
  if (auto error = OptionsError(options)) return Failure(name, *error);
  // This must come before the sizes are multiplied: a negative width cast to std::size_t would
  // become a huge number.
  if (width <= 0 || height <= 0) {
    return Failure(
        name, "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has none to show");
  }
  // The product is taken in 64 bits because it can exceed an int: 50000 x 50000 is 2500000000,
  // above 2147483647. The limit also bounds the byte count worked out next.
  if (std::int64_t{width} * height > picture::kMaxPicturePixels) {
    return Failure(name, picture::TooLargeText(width, height));
  }
  // Four bytes a pixel with no padding between rows: 84 x 48 pixels take 16128 bytes.
  const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The length must match exactly, as the QImage below is given only a pointer and the sizes and
  // would read past the end of a shorter buffer.
  if (rgba.size() != expected) {
    return Failure(name, std::to_string(rgba.size()) + " bytes for " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels, which take " + std::to_string(expected));
  }
  const picture::LcdOptions lcd = ToLcd(options);
  // Only what lands on the LCD is made opaque: the corner, or the fitted copy.
  const QImage whole(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
  // A valid size means that a corner of the picture is enough; an invalid one means that the whole
  // picture has to go through FitToLcd.
  const QSize part = picture::LcdPart(lcd);
  picture::PictureLoad load;
  // The size stays that of the whole picture although the image may be just its corner. Bounding
  // the part keeps the copy inside the picture: with a part of 84 x 48, a picture of 200 x 30 is
  // copied as 84 x 30.
  load.size = whole.size();
  load.image = part.isValid() ? picture::Opaque(whole.copy(QRect(QPoint(0, 0), part.boundedTo(whole.size()))))
                              : picture::FitToLcd(whole, lcd);
  // QImage reports a failed allocation as a null image, not as an exception.
  if (load.image.isNull()) return Failure(name, "not enough memory for the picture");
  return Render(load, name, options);
}

}  // namespace kwelo
