// Throughput of the pure parts: check bytes, traces, the packing.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "commands/picture.h"
#include "link/frame.h"

namespace {

using vuvi::link::Byte;

// A pixel is black when x + y is odd, so direct neighbours differ: (3, 2) gives 3 ^ 2 = 1 and
// black, (1, 1) gives 0 and white.
class CheckerPicture final : public vuvi::commands::PixelSource {
 public:
  int Width() const override { return 84; }
  int Height() const override { return 48; }
  std::uint32_t ColorAt(int x, int y) const override { return ((x ^ y) & 1) ? 0 : 0xFFFFFF; }
};

void BM_CheckByte19(benchmark::State& state) {
  // Eighteen values fill positions 0 to 17 and the language zeroes the last byte; the 18 passed
  // below is the count without that byte.
  std::array<Byte, 19> frame{0x12, 0x48, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) benchmark::DoNotOptimize(vuvi::link::CheckByte(frame, 18));
}
BENCHMARK(BM_CheckByte19);

void BM_ByteTrace19(benchmark::State& state) {
  std::array<Byte, 19> frame{0x12, 0x48};
  for (auto _ : state) benchmark::DoNotOptimize(vuvi::link::ByteTrace(frame.size(), frame));
}
BENCHMARK(BM_ByteTrace19);

void BM_PackDisplayImage(benchmark::State& state) {
  CheckerPicture picture;
  for (auto _ : state) benchmark::DoNotOptimize(vuvi::commands::PackDisplayImage(picture));
}
BENCHMARK(BM_PackDisplayImage);

}  // namespace

BENCHMARK_MAIN();
