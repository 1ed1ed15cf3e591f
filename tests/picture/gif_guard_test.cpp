// GIFs checked before Qt's decoder gets them: data that uses codes not yet
// defined is refused, found where Qt's own walk through the blocks finds it.
#include "picture/gif_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vuvi::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 2 x 1 GIF: a two-entry table (flags 0x80) unless told otherwise, one
// picture with the given LZW minimum code size and data block.
Bytes Gif(const Bytes& data, std::uint8_t min_code_size = 2, std::uint8_t screen_flags = 0x80,
          std::uint8_t picture_flags = 0x00) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, screen_flags, 0, 0};
  if (screen_flags & 0x80) gif.insert(gif.end(), {0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30});
  gif.insert(gif.end(), {',', 0, 0, 0, 0, 2, 0, 1, 0, picture_flags});
  if (picture_flags & 0x80) gif.insert(gif.end(), {0x40, 0x50, 0x60, 0x70, 0x80, 0x90});
  gif.push_back(min_code_size);
  gif.push_back(static_cast<std::uint8_t>(data.size()));
  gif.insert(gif.end(), data.begin(), data.end());
  gif.insert(gif.end(), {0, ';'});
  return gif;
}

struct Code {
  Code(int value, int bits = 3) : value(value), bits(bits) {}  // implicit: plain numbers read best in the tables
  int value;
  int bits;
};

// Codes packed least significant bit first.
Bytes Codes(const std::vector<Code>& codes) {
  Bytes out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const Code& code : codes) {
    bits |= static_cast<std::uint32_t>(code.value) << count;
    count += code.bits;
    for (; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
  }
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

TEST(GifGuard, OnlyDataUsingCodesNotYetDefinedIsRefused) {
  struct Case {
    const char* what;
    std::vector<Code> codes;
    bool refused;
  };
  // Minimum code size 2: clear 4, end 5, the first new code 6; codes are
  // 3 bits wide until code 7 is defined, then 4.
  const Case cases[] = {
      {"literals and a defined code", {4, 0, 1, 6, 5}, false},
      {"the code about to be defined (KwKwK)", {4, 1, 6, 5}, false},
      {"a clear code midway, then literals again", {4, 0, 1, 4, 1, 5}, false},
      {"no clear code first", {1, 0, 5}, false},
      {"nothing but the end", {5}, false},
      {"cut short without an end code", {4, 0, 1}, false},
      {"a code past the one about to be defined", {4, 0, 7, 5}, true},
      {"a table code right after a clear", {4, 6, 5}, true},
      {"a table code as the very first", {6, 0, 5}, true},
      {"a code defined as the width grows", {4, 0, 1, 6, {7, 4}, {5, 4}}, false},
      {"a code defined before a clear, used after it", {4, 0, 1, 6, {4, 4}, 0, 7, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string problem = GifDataProblem(Gif(Codes(c.codes)));
    EXPECT_EQ(!problem.empty(), c.refused) << problem;
  }
}

TEST(GifGuard, LongDataAfterTheEndCodeIsRefusedAsQtWouldDecodeItAgain) {
  Bytes gif = Gif({}, 2);
  gif.resize(gif.size() - 3);  // the empty block, its end and the trailer
  const Bytes end = Codes({4, 0, 5});
  Bytes data = end;
  data.resize(4096 + end.size(), 0xFF);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    gif.push_back(static_cast<std::uint8_t>(n));
    gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  gif.insert(gif.end(), {0, ';'});
  EXPECT_NE(GifDataProblem(gif), "");

  const Bytes short_tail = Gif([&] {
    Bytes d = end;
    d.resize(200, 0xFF);
    return d;
  }());
  EXPECT_EQ(GifDataProblem(short_tail), "");
}

TEST(GifGuard, ExtensionsAndTablesAreWalkedAsQtWalksThem) {
  const Bytes bad_data = Codes({4, 6, 5});
  // A graphic control extension whose first block claims 0 bytes: Qt reads
  // the 0 as that block and the next size byte as the blocks after it.
  const Bytes extensions{'!', 0xF9, 0, 2, 0xAA, 0xBB, 0, '!', 0xFE, 3, 'a', 'b', 'c', 0};
  for (const std::uint8_t picture_flags : {0x00, 0x80}) {
    Bytes gif = Gif(bad_data, 2, 0x80, picture_flags);
    gif.insert(gif.begin() + 19, extensions.begin(), extensions.end());
    EXPECT_NE(GifDataProblem(gif), "") << "the data was missed behind the extensions, local table " << int{picture_flags};
  }
  // Without a global table the picture comes right after the screen.
  EXPECT_NE(GifDataProblem(Gif(bad_data, 2, 0x00)), "");
}

TEST(GifGuard, AnythingElsePassesAndNoCutCrashes) {
  EXPECT_EQ(GifDataProblem(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), "");
  const Bytes gif = Gif(Codes({4, 0, 1, 6, 5}), 2, 0x80, 0x80);
  for (std::size_t n = 0; n <= gif.size(); ++n) {
    EXPECT_EQ(GifDataProblem({gif.data(), n}), "") << n;
  }
}

}  // namespace
}  // namespace vuvi::picture
