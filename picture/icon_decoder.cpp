/*
 * Picks one picture from an icon's or cursor's directory and passes its pixels on from the PNG or
 * the bitmap decoder. The constructor checks the header, the chosen entry, the picture's offset
 * and its first bytes in that order, and stops at the first failure with error_ set and neither
 * decoder made. Decode() therefore has to look at error_ before it uses a decoder. The byte source
 * is kept by reference for a PNG, so it must outlive the object.
 */
#include "picture/icon_decoder.h"

#include <array>
#include <vector>

#include "picture/little_endian.h"

namespace vuvi::picture {

namespace {

constexpr std::int64_t kDirectoryHeader = 6;
constexpr std::int64_t kEntry = 16;

}  // namespace

// The bytes of one picture inside the file: from its offset to the file's
// end, since the size the directory gives only ever cuts a picture short.
class IconDecoder::Part final : public ByteSource {
 public:
  Part(const ByteSource& file, std::int64_t at) : file_(file), at_(at) {}
  std::int64_t Size() const override { return file_.Size() - at_; }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const override {
    // A negative offset added to at_ could still land inside the file, on bytes before the
    // picture, so it reads nothing.
    return offset < 0 ? 0 : file_.ReadAt(at_ + offset, into);
  }

 private:
  const ByteSource& file_;
  std::int64_t at_;
};

bool LooksLikeIcon(std::span<const std::uint8_t> first_bytes) {
  // Le() checks no bounds, so the length has to be tested before the fields are read.
  if (first_bytes.size() < kDirectoryHeader) return false;
  const std::uint32_t type = Le(first_bytes, 2, 2);
  return Le(first_bytes, 0, 2) == 0 && (type == 1 || type == 2) && Le(first_bytes, 4, 2) > 0;
}

// One pass keeps the best entry so far. For a target of 84 x 48 and entries of 32, 48 and 256
// pixels square, 48 replaces 32 because its height fills the target, and 256 then loses to it as
// the larger of two that fill.
std::size_t ChooseIconEntry(std::span<const IconEntry> entries, IconTarget target) {
  if (entries.empty() || target.width <= 0 || target.height <= 0) return 0;
  const auto pixels = [](const IconEntry& entry) { return std::int64_t{entry.width} * entry.height; };
  // Scaled to fit, a picture as wide or as high as the target is not enlarged.
  const auto fills = [&target](const IconEntry& entry) {
    return entry.width >= target.width || entry.height >= target.height;
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const IconEntry& entry = entries[i];
    const IconEntry& chosen = entries[best];
    bool better = false;
    if (fills(entry) != fills(chosen)) {
      better = fills(entry);
    } else if (pixels(entry) != pixels(chosen)) {
      better = fills(entry) ? pixels(entry) < pixels(chosen) : pixels(entry) > pixels(chosen);
    } else {
      // Strictly more bits are needed to win, so of equal entries the earlier one stays.
      better = entry.bits > chosen.bits;
    }
    if (better) best = i;
  }
  return best;
}

IconDecoder::IconDecoder(const ByteSource& bytes, IconTarget target) {
  std::array<std::uint8_t, kDirectoryHeader + kEntry> head{};
  const std::size_t got = bytes.ReadAt(0, head);
  if (!LooksLikeIcon(std::span(head.data(), got))) {
    Fail("not a valid icon: it does not start as an icon or cursor file does");
    return;
  }
  const std::int64_t count = Le(head, 4, 2);
  // The signature is checked first, so a short file that starts correctly is reported as cut short
  // and not as something else.
  if (got < head.size()) {
    Fail("the icon's directory is cut short");
    return;
  }
  // Only a picture to be scaled has a choice; of a directory cut short, the
  // entries that are there.
  std::int64_t entry_at = kDirectoryHeader;
  if (target.width > 0 && target.height > 0 && count > 1) {
    const bool icon = Le(head, 2, 2) == 1;
    // The count is a 16-bit field, so this takes at most 65535 * 16 bytes, about 1 MB.
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(count * kEntry));
    // The division drops a last entry that was read in part.
    const std::size_t listed = bytes.ReadAt(kDirectoryHeader, directory) / kEntry;
    std::vector<IconEntry> entries;
    for (std::size_t i = 0; i < listed; ++i) {
      const std::span<const std::uint8_t> entry(directory.data() + i * kEntry, kEntry);
      entries.push_back({entry[0] == 0 ? 256 : entry[0], entry[1] == 0 ? 256 : entry[1],
                         icon ? static_cast<int>(Le(entry, 6, 2)) : 0});
    }
    entry_at += static_cast<std::int64_t>(ChooseIconEntry(entries, target)) * kEntry;
  }
  std::array<std::uint8_t, kEntry> entry{};
  if (bytes.ReadAt(entry_at, entry) < entry.size()) {
    Fail("the icon's directory is cut short");
    return;
  }
  const std::int64_t at = Le(entry, 12, 4);
  // The declared count sets the limit, even if fewer entries were read: with 2 entries the
  // directory ends at 38, the lowest offset accepted.
  const std::int64_t directory_end = kDirectoryHeader + count * kEntry;
  if (at < directory_end) {
    Fail("not a valid icon: its picture would start at byte " + std::to_string(at) + ", inside its directory");
    return;
  }
  std::array<std::uint8_t, 8> signature{};
  const std::size_t signed_bytes = bytes.ReadAt(at, signature);
  if (signed_bytes == 0) {
    Fail("the icon is cut short: its picture would start at byte " + std::to_string(at) + " of " +
         std::to_string(bytes.Size()));
    return;
  }
  if (LooksLikePng(std::span(signature.data(), signed_bytes))) {
    // The PNG decoder is given a reference to the part, so the part is made first; declared before
    // png_ in the class, it is also destroyed after it.
    part_ = std::make_unique<Part>(bytes, at);
    png_ = std::make_unique<PngDecoder>(*part_);
    error_ = png_->Error();
    width_ = png_->Width();
    height_ = png_->Height();
    return;
  }
  bitmap_ = std::make_unique<BmpDecoder>(bytes, IconBitmap{at});
  error_ = bitmap_->Error();
  width_ = bitmap_->Width();
  height_ = bitmap_->Height();
}

// Defined here because destroying part_ needs the complete Part, which the header only declares.
IconDecoder::~IconDecoder() = default;

void IconDecoder::Fail(std::string why) {
  error_ = std::move(why);
}

// Bitmap rows are passed on as whole rows, starting at column 0 with step 1, to match the PNG
// sink. A failure is stored in error_, so a further call returns false at once.
bool IconDecoder::Decode(int columns, int rows, const PngPixelSink& sink) {
  if (!error_.empty()) return false;
  const bool decoded = png_ ? png_->Decode(sink) : bitmap_->Decode(columns, rows, [&sink](int y, auto colours) {
    sink(y, 0, 1, colours.data(), static_cast<int>(colours.size()));
  });
  if (!decoded) error_ = png_ ? png_->Error() : bitmap_->Error();
  return decoded;
}

}  // namespace vuvi::picture
