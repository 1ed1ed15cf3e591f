// Pictures for the LCD: 84 x 48 black-and-white pixels packed into the
// 504-byte display image and back, and (with picture support) any picture
// file brought to the LCD as vuvictl does it: cut or fitted, inverted,
// thresholded or dithered.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kwelo/config.h"
#include "kwelo/export.h"
#include "kwelo/limits.h"

namespace kwelo {

using DisplayImage = std::array<std::uint8_t, kDisplayImageSize>;
// 84 x 48, row by row from the top left; true is black.
using Pixels = std::array<bool, kLcdWidth * kLcdHeight>;

KWELO_API DisplayImage Pack(const Pixels& pixels);
KWELO_API Pixels Unpack(const DisplayImage& image);

// The display image drawn for people to look at, as the LCD shows it: 48
// lines of 84 characters, '#' dark and '.' light, each line ending in '\n'.
KWELO_API std::string DrawAsText(const DisplayImage& image);

enum class Dither { FloydSteinberg, Atkinson, Ordered };
// "floyd-steinberg", "atkinson", "ordered": the names vuvictl takes.
KWELO_API std::optional<Dither> DitherByName(std::string_view name);
KWELO_API std::string_view DitherName(Dither method);

struct PictureOptions {
  bool fit = false;               // scale into 84 x 48 keeping the aspect ratio, centred on white
  std::optional<int> threshold;   // kMinThreshold..kMaxThreshold (0..255): black where the luminance is below it
  std::optional<Dither> dither;   // or dithered; with neither, only exactly black is black
  bool invert = false;            // swap black and white in the picture (not in the padding)
};

// What happened to a picture on its way to the LCD, for the user to hear.
struct PictureNote {
  enum class Kind {
    Scaled,        // fitted: scaled to scaled_width x scaled_height, centred on white unless that fills the LCD
    Cut,           // larger than the LCD: cut to 84 x 48 from the top left
    CutAndPadded,  // larger one way, smaller the other: cut, and padded with white
    Padded,        // smaller: padded with white from the top left
    StaysWhite,    // the LCD stays all white although the picture is not
    DarkNotBlack,  // most of its dark pixels are not exactly black and stay white
  };
  Kind kind = Kind::Scaled;
  std::string name;  // the picture, as messages call it
  int width = 0, height = 0;
  int scaled_width = 0, scaled_height = 0;  // Scaled
  int percent = 0;                          // DarkNotBlack: of the dark pixels
  // What the picture was packed with: the advice depends on it.
  std::optional<int> threshold;
  std::optional<Dither> dither;
  // "NAME: what happened to it", in the library's words.
  std::string text;
  // Whether it tells of something the caller did not ask for and may not
  // want: cut, or a picture that does not come out (not fitted, padded).
  bool Warning() const { return kind == Kind::Cut || kind == Kind::CutAndPadded || kind == Kind::StaysWhite ||
                                kind == Kind::DarkNotBlack; }
  bool operator==(const PictureNote&) const = default;
};

// How a front end names the picture options in a note's advice; the
// defaults are the library's own words. "--fit", "--threshold 128", "a
// --threshold", "a higher --threshold", "--dither floyd-steinberg" for
// vuvictl.
struct NoteWords {
  std::string fit = "fitting";
  std::function<std::string(int)> threshold = [](int value) { return "a threshold of " + std::to_string(value); };
  std::string a_threshold = "a threshold";
  std::string a_higher_threshold = "a higher threshold";
  std::function<std::string(Dither)> dither = [](Dither method) {
    switch (method) {
      case Dither::FloydSteinberg: return std::string("Floyd-Steinberg dithering");
      case Dither::Atkinson: return std::string("Atkinson dithering");
      case Dither::Ordered: return std::string("ordered dithering");
    }
    return std::string("dithering");
  };
};

// The note in those words, without the picture's name: "320 x 240 pixels,
// cut to 84 x 48 from the top left (--fit scales it instead)".
KWELO_API std::string NoteText(const PictureNote& note, const NoteWords& words = {});

// A picture brought to the LCD, or why it could not be.
struct Packed {
  std::optional<DisplayImage> image;  // empty on failure
  std::string error;                  // on failure: "NAME: why"
  std::vector<PictureNote> notes;     // what happened to it, in order
  explicit operator bool() const { return image.has_value(); }
};

#if KWELO_PICTURES
// Any format the command line reads, told by the content: BMP, PNG, JPEG,
// GIF, ... "-" reads standard input. Pictures above 16,777,216 pixels are
// refused from their header, before they are decoded; fitted, a PNG, BMP or
// baseline JPEG file (not standard input) may have up to 268,435,456.
KWELO_API Packed PackFile(const std::string& path, const PictureOptions& options = {});
// The same from encoded bytes in memory; name is what messages call it.
KWELO_API Packed PackEncoded(std::span<const std::uint8_t> bytes, const PictureOptions& options = {},
                             std::string_view name = "picture");
// Pixels in memory, 4 bytes each (R, G, B, A), row by row without padding;
// transparency shows the LCD's white.
KWELO_API Packed PackRgba(int width, int height, std::span<const std::uint8_t> rgba,
                          const PictureOptions& options = {}, std::string_view name = "picture");
// The same drawing as an 84 x 48 black-and-white PNG file's bytes.
KWELO_API std::vector<std::uint8_t> DrawAsPng(const DisplayImage& image);

// Which reader a picture file goes to: the one its content calls for, as
// PackFile chooses, or the one the caller names (a program that goes by the
// file's extension): a BMP file, an icon.
enum class PictureFormat { ByContent, Bmp, Ico };

// A picture file read for showing: its size and the pixels of its top-left
// corner, at most 84 x 48, the only part that can reach the LCD.
struct PictureRead {
  int width = 0, height = 0;            // the whole picture's
  int part_width = 0, part_height = 0;  // of rgba
  // 4 bytes a pixel (R, G, B, A), row by row without padding. An icon keeps
  // its transparency; the other formats show it on white, as PackFile does.
  std::vector<std::uint8_t> rgba;
  std::string error;  // on failure: why, without naming the file
  explicit operator bool() const { return error.empty(); }
};
// With the same strict BMP decoder and the same limit of 16,777,216 pixels
// as PackFile; Bmp and Ico refuse a file of another format. Only the corner
// is decoded where the format allows. PackRgba with the default options
// packs the corner as PackFile packs the whole file.
KWELO_API PictureRead ReadPictureFile(const std::string& path, PictureFormat format = PictureFormat::ByContent);
#endif

}  // namespace kwelo
