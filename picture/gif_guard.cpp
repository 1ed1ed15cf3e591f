#include "picture/gif_guard.h"

#include <algorithm>
#include <cstring>

namespace vuvi::picture {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kScreenFlags = 10;  // in the logical screen descriptor
constexpr std::size_t kBackgroundIndex = 11;
constexpr std::size_t kGlobalTable = 13;     // where the global table starts
constexpr std::size_t kDescriptorBytes = 9;  // image descriptor after its ','
constexpr std::uint8_t kTableFlag = 0x80;
constexpr std::uint8_t kSizeBits = 0x07;
constexpr std::size_t kFullTable = 256;
// Where the background colour goes: past the entries a table of fewer than
// 256 holds, indices Qt shows as transparent white, as the white put here
// does on the LCD's white ground; 255 is the one a picture is least likely
// to use.
constexpr std::uint8_t kAddedBackground = 255;

std::size_t TableBytes(std::uint8_t flags) {
  return (flags & kTableFlag) ? (std::size_t{2} << (flags & kSizeBits)) * 3 : 0;
}

// The offset of the first picture's descriptor flags, as Qt's decoder finds
// it, or 0 if it does not get that far.
std::size_t FirstPictureFlags(std::span<const std::uint8_t> gif) {
  std::size_t at = kGlobalTable + TableBytes(gif[kScreenFlags]);
  auto sub_blocks = [&] {
    while (at < gif.size()) {
      const std::size_t size = gif[at++];
      if (size == 0) return true;
      at += size;
    }
    return false;
  };
  while (at < gif.size()) {
    const std::uint8_t introducer = gif[at++];
    if (introducer == ',') return at + kDescriptorBytes <= gif.size() ? at + kDescriptorBytes - 1 : 0;
    if (introducer != '!' || at >= gif.size()) return 0;  // the trailer, or something it refuses
    const std::uint8_t label = gif[at++];
    // A graphic control or application extension's first block is read
    // whole, even when its size is 0; the blocks after it end at a 0.
    if ((label == 0xF9 || label == 0xFF) && at < gif.size()) at += std::size_t{gif[at]} + 1;
    if (!sub_blocks()) return 0;
  }
  return 0;
}

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kHeaderBytes && (std::memcmp(bytes.data(), "GIF87a", kHeaderBytes) == 0 ||
                                          std::memcmp(bytes.data(), "GIF89a", kHeaderBytes) == 0);
}

std::vector<std::uint8_t> GifForQt(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> gif(file.begin(), file.end());
  // Without a global table Qt fills nothing around the first picture.
  if (!LooksLikeGif(file) || file.size() <= kGlobalTable || !(file[kScreenFlags] & kTableFlag)) return gif;
  const std::size_t flags_at = FirstPictureFlags(file);
  if (flags_at == 0 || !(file[flags_at] & kTableFlag)) return gif;
  const std::size_t local_bytes = TableBytes(file[flags_at]);
  if (flags_at + 1 + local_bytes > file.size()) return gif;

  const std::size_t global_bytes = TableBytes(file[kScreenFlags]);
  const std::size_t background = std::size_t{file[kBackgroundIndex]} * 3;
  // Past the global table Qt's background is transparent white.
  const std::uint8_t white[3] = {0xFF, 0xFF, 0xFF};
  const std::uint8_t* colour = background < global_bytes ? &file[kGlobalTable + background] : white;

  std::vector<std::uint8_t> table(kFullTable * 3, 0xFF);
  std::copy_n(&file[flags_at + 1], local_bytes, table.begin());
  if (local_bytes < table.size()) {
    std::copy_n(colour, 3, table.begin() + kAddedBackground * 3);
    gif[kBackgroundIndex] = kAddedBackground;
  }  // a full table keeps the index, and with it the colour the picture gives it
  gif[kScreenFlags] |= kSizeBits;
  gif[flags_at] &= static_cast<std::uint8_t>(~(kTableFlag | kSizeBits));

  // Descriptor flags, then the picture's table dropped; the global table replaced.
  gif.erase(gif.begin() + static_cast<std::ptrdiff_t>(flags_at + 1),
            gif.begin() + static_cast<std::ptrdiff_t>(flags_at + 1 + local_bytes));
  gif.erase(gif.begin() + kGlobalTable, gif.begin() + static_cast<std::ptrdiff_t>(kGlobalTable + global_bytes));
  gif.insert(gif.begin() + kGlobalTable, table.begin(), table.end());
  return gif;
}

}  // namespace vuvi::picture
