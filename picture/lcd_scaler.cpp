/*
 * Adds up colours for each target pixel as source rows arrive and divides once, in Result(). The
 * constructor works out a separate map for each axis, so one may be binned while the other takes
 * the nearest index. Rows may come in any order, but a pixel handed in twice counts twice in the
 * mean.
 */
#include "picture/lcd_scaler.h"

namespace vuvi::picture {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

}  // namespace

std::uint32_t OnWhite(std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  if (alpha == 255) return argb & kWhite;
  if (alpha == 0) return kWhite;
  // Adding 127 rounds to the nearest level: black at alpha 128 gives 32512 / 255, which is 127.
  const auto level = [alpha](std::uint32_t channel) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; };
  return level(argb >> 16 & 0xFF) << 16 | level(argb >> 8 & 0xFF) << 8 | level(argb & 0xFF);
}

LcdScaler::Axis::Axis(int source_size, int target_size, Mode mode)
    : source(source_size), target(target_size), binned(mode == Mode::Average && source_size >= target_size) {
  if (binned) {
    // A division for each pixel would cost more than all else a pixel takes.
    bins.resize(static_cast<std::size_t>(source));
    // Going from 200 to 84, index 199 falls into 83, so the result stays below the target size.
    for (int s = 0; s < source; ++s)
      bins[static_cast<std::size_t>(s)] = static_cast<int>(std::int64_t{s} * target / source);
    return;
  }
  for (int t = 0; t < target; ++t) {
    // The centre of target t is (t + 1/2) * source / target, doubled to stay in integers: from 10
    // to 4 this picks 1, 3, 6 and 8.
    nearest.push_back(static_cast<int>((2 * std::int64_t{t} + 1) * source / (2 * std::int64_t{target})));
  }
}

LcdScaler::LcdScaler(int source_width, int source_height, int target_width, int target_height, Mode mode)
    : x_(source_width, target_width, mode),
      y_(source_height, target_height, mode),
      sum_(static_cast<std::size_t>(target_width) * static_cast<std::size_t>(target_height) * 3, 0),
      count_(static_cast<std::size_t>(target_width) * static_cast<std::size_t>(target_height), 0) {}

void LcdScaler::AddRow(int y, int x0, int dx, const std::uint32_t* colours, int count) {
  // Rows past the source size are dropped, which lets a caller keep just the top of a picture.
  if (y < 0 || y >= y_.source || dx < 1 || count < 1) return;
  const auto add = [&](int ty, int tx, std::uint32_t c) {
    const std::size_t at =
        static_cast<std::size_t>(ty) * static_cast<std::size_t>(x_.target) + static_cast<std::size_t>(tx);
    sum_[3 * at] += c >> 16 & 0xFF;
    sum_[3 * at + 1] += c >> 8 & 0xFF;
    sum_[3 * at + 2] += c & 0xFF;
    ++count_[at];
  };
  const auto row = [&](int ty) {
    if (x_.binned) {
      for (int i = 0; i < count; ++i) {
        const std::int64_t x = x0 + std::int64_t{i} * dx;
        if (x >= x_.source) break;
        add(ty, x_.bins[static_cast<std::size_t>(x)], colours[i]);
      }
      return;
    }
    for (int tx = 0; tx < x_.target; ++tx) {
      // With x0 = 4 and dx = 8, source column 12 is colours[1]; column 10 is not among these
      // pixels and is left for another call.
      const int s = x_.nearest[static_cast<std::size_t>(tx)] - x0;
      if (s >= 0 && s % dx == 0 && s / dx < count) add(ty, tx, colours[s / dx]);
    }
  };
  if (y_.binned) {
    row(static_cast<int>(std::int64_t{y} * y_.target / y_.source));
    return;
  }
  // When enlarging, several target rows can share one source row, so the search goes on after a
  // match.
  for (int ty = 0; ty < y_.target; ++ty) {
    if (y_.nearest[static_cast<std::size_t>(ty)] == y) row(ty);
  }
}

std::vector<std::uint32_t> LcdScaler::Result() const {
  std::vector<std::uint32_t> pixels(count_.size(), kWhite);
  for (std::size_t i = 0; i < count_.size(); ++i) {
    const std::uint64_t n = count_[i];
    if (n == 0) continue;
    // Rounded to the nearest level, so a mean that is exactly a level stays it.
    const auto level = [&](std::size_t channel) {
      // Adding half the divisor rounds: 127 and 128 give (510 + 2) / 4 = 128.
      return static_cast<std::uint32_t>((sum_[3 * i + channel] * 2 + n) / (2 * n));
    };
    pixels[i] = level(0) << 16 | level(1) << 8 | level(2);
  }
  return pixels;
}

}  // namespace vuvi::picture
