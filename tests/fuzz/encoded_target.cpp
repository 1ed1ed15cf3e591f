// Any bytes as a picture in memory, through the library's entry for them
// (kwelo::PackEncoded), as a program without a Qt application object calls
// it: cut at the LCD, fitted and dithered, thresholded and inverted. Each
// either packs the picture or refuses it with a reason under the name it was
// given, and the same bytes come out the same a second time.
#include <optional>
#include <string>

#include "kwelo/picture.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kName = "fuzzed";

kwelo::PictureOptions Options(int which) {
  kwelo::PictureOptions options;
  switch (which) {
    case 1:
      options.fit = true;
      options.dither = kwelo::Dither::FloydSteinberg;
      break;
    case 2:
      options.threshold = 128;
      options.invert = true;
      break;
    default: break;
  }
  return options;
}

bool Named(const std::string& line) {
  return line.size() > kName.size() + 2 && line.compare(0, kName.size() + 2, std::string(kName) + ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (int which = 0; which < 3; ++which) {
    const kwelo::PictureOptions options = Options(which);
    const kwelo::Packed packed = kwelo::PackEncoded(bytes, options, kName);
    FUZZ_CHECK(packed.image.has_value() == packed.error.empty(), "packed and refused: " + packed.error);
    if (!packed) {
      FUZZ_CHECK(Named(packed.error), "a refusal not under the name given: " + packed.error);
      FUZZ_CHECK(packed.notes.empty(), "notes on a refused picture");
    }
    for (const kwelo::PictureNote& note : packed.notes) {
      FUZZ_CHECK(Named(note.text), "a note not under the name given: " + note.text);
    }
    const kwelo::Packed again = kwelo::PackEncoded(bytes, options, kName);
    FUZZ_CHECK(again.image == packed.image && again.error == packed.error && again.notes == packed.notes,
               "the same bytes packed differently, options " + std::to_string(which));
  }
  return 0;
}
