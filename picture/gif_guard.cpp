#include "picture/gif_guard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vuvi::picture {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kScreenBytes = 7;      // logical screen descriptor
constexpr std::size_t kDescriptorBytes = 9;  // image descriptor after its ','
constexpr std::uint8_t kTableFlag = 0x80;
constexpr std::uint8_t kSizeBits = 0x07;
constexpr int kLargestCodeSize = 12;
constexpr int kCodeLimit = 1 << kLargestCodeSize;
// After the end code Qt parks its bit count at -32768 and keeps adding 8 per
// byte; this many more bytes would start it decoding again.
constexpr std::size_t kBytesAfterEndCodeLimit = 32768 / 8;

// The compressed data of one picture, checked with the decoder's own rules
// for the table: every code must be one that is defined when it comes.
bool CodesAreDefined(const std::vector<std::uint8_t>& data, int min_code_size) {
  if (min_code_size > kLargestCodeSize) return true;  // the decoder stops there itself
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  int code_size = min_code_size + 1;
  int table_limit = 2 * clear;
  int next = clear + 2;
  bool after_clear = true;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    bits |= std::uint32_t{data[i]} << bit_count;
    bit_count += 8;
    while (bit_count >= code_size) {
      const int code = static_cast<int>(bits & ((1u << code_size) - 1));
      bits >>= code_size;
      bit_count -= code_size;
      if (code == clear) {
        if (!after_clear) {
          code_size = min_code_size + 1;
          table_limit = 2 * clear;
          next = clear + 2;
        }
        after_clear = true;
        continue;
      }
      if (code == end) return data.size() - i - 1 < kBytesAfterEndCodeLimit;
      if (after_clear) {
        if (code >= clear) return false;
        after_clear = false;
        continue;
      }
      if (code > next) return false;
      if (next < kCodeLimit) {
        ++next;
        if (next >= table_limit && table_limit < kCodeLimit) {
          table_limit *= 2;
          ++code_size;
        }
      }
    }
  }
  return true;
}

// Reads blocks as Qt's decoder does and keeps the first picture's data.
class Walk {
 public:
  explicit Walk(std::span<const std::uint8_t> in) : in_(in) {}

  std::string Run() {
    if (!Skip(kHeaderBytes + kScreenBytes) || !SkipTable(in_[kHeaderBytes + 4])) return {};
    while (at_ < in_.size()) {
      const std::uint8_t introducer = in_[at_++];
      if (introducer == ',') {
        if (!Skip(kDescriptorBytes) || !SkipTable(in_[at_ - 1]) || at_ >= in_.size()) return {};
        const int min_code_size = in_[at_++];
        std::vector<std::uint8_t> data;
        SubBlocks(&data);
        if (CodesAreDefined(data, min_code_size)) return {};
        return "damaged GIF: its picture data uses a code it has not defined";
      }
      if (introducer != '!' || at_ >= in_.size()) return {};  // the trailer, or something it refuses
      const std::uint8_t label = in_[at_++];
      // A graphic control or application extension's first block is read
      // whole, even when its size is 0; the blocks after it end at a 0.
      if ((label == 0xF9 || label == 0xFF) && at_ < in_.size()) Skip(std::size_t{in_[at_]} + 1);
      if (!SubBlocks(nullptr)) return {};
    }
    return {};
  }

 private:
  // Passes n bytes, or what is left; false if fewer were left.
  bool Skip(std::size_t n, std::vector<std::uint8_t>* into = nullptr) {
    const std::size_t take = std::min(n, in_.size() - at_);
    const auto from = in_.begin() + static_cast<std::ptrdiff_t>(at_);
    if (into) into->insert(into->end(), from, from + static_cast<std::ptrdiff_t>(take));
    at_ += take;
    return take == n;
  }

  // Sizes and blocks up to a 0 size, the blocks' bytes into data if given;
  // false if the bytes ran out first.
  bool SubBlocks(std::vector<std::uint8_t>* data) {
    while (at_ < in_.size()) {
      const std::size_t size = in_[at_++];
      if (size == 0) return true;
      if (!Skip(size, data)) return false;
    }
    return false;
  }

  // The colour table a flags byte announces; false if it is cut short.
  bool SkipTable(std::uint8_t flags) {
    return !(flags & kTableFlag) || Skip((std::size_t{2} << (flags & kSizeBits)) * 3);
  }

  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kHeaderBytes && (std::memcmp(bytes.data(), "GIF87a", kHeaderBytes) == 0 ||
                                          std::memcmp(bytes.data(), "GIF89a", kHeaderBytes) == 0);
}

std::string GifDataProblem(std::span<const std::uint8_t> gif) {
  return LooksLikeGif(gif) ? Walk(gif).Run() : std::string();
}

}  // namespace vuvi::picture
