#include "bench/packing.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <map>
#include <string>

#include "commands/picture.h"
#include "picture/image_pixels.h"

namespace vuvi::bench {

namespace {

constexpr int kLargeSide = 4000;

// Counts the pixels the packer asks for.
class CountingSource final : public commands::PixelSource {
 public:
  explicit CountingSource(const commands::PixelSource& inner) : inner_(inner) {}
  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  std::uint32_t ColorAt(int x, int y) const override {
    ++reads_;
    return inner_.ColorAt(x, y);
  }
  long long reads() const { return reads_; }

 private:
  const commands::PixelSource& inner_;
  mutable long long reads_ = 0;
};

// White, with a black checkerboard over the part that is printed. A 1-bit
// picture comes with its two colours, as a loaded bitmap does.
QImage Picture(int side_x, int side_y, QImage::Format format) {
  QImage image(side_x, side_y, format);
  if (format == QImage::Format_Mono) image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  image.fill(Qt::white);
  for (int y = 0; y < commands::kLcdHeight; ++y) {
    for (int x = 0; x < commands::kLcdWidth; ++x) {
      if ((x ^ y) & 1) image.setPixel(x, y, format == QImage::Format_Mono ? 0u : qRgb(0, 0, 0));
    }
  }
  return image;
}

struct Measured {
  double least_us = 0;
  long long pixels_read = 0;
};

// The least processor time of each benchmark, kept while the console
// reporter prints them all.
class KeepingReporter final : public benchmark::ConsoleReporter {
 public:
  explicit KeepingReporter(std::map<std::string, Measured>& kept) : ConsoleReporter(OO_Tabular), kept_(kept) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      Measured& m = kept_[run.run_name.function_name];
      // Processor time, and the least of the repetitions: on a shared
      // machine others only ever add to it (the wall time counts whoever
      // else had the core, the processor time their traces in the caches).
      m.least_us = run.GetAdjustedCPUTime();
      if (auto it = run.counters.find("pixels_read"); it != run.counters.end()) {
        m.pixels_read = static_cast<long long>(it->second.value);
      }
    }
  }

 private:
  std::map<std::string, Measured>& kept_;
};

void Register(const std::string& name, QImage image) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [image](benchmark::State& state) {
                                 for (auto _ : state) {
                                   benchmark::DoNotOptimize(commands::PackDisplayImage(picture::ImagePixels(image)));
                                 }
                                 const picture::ImagePixels pixels(image);
                                 CountingSource counting(pixels);
                                 commands::PackDisplayImage(counting);
                                 state.counters["pixels_read"] = static_cast<double>(counting.reads());
                               })
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.03)
      ->Repetitions(15)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

}  // namespace

std::vector<Figure> MeasurePacking() {
  struct Format {
    const char* name;
    QImage::Format format;
  };
  const Format formats[] = {{"32-bit", QImage::Format_RGB32}, {"1-bit", QImage::Format_Mono}};
  for (const Format& f : formats) {
    Register(std::string("pack/") + f.name + "/84x48", Picture(commands::kLcdWidth, commands::kLcdHeight, f.format));
    Register(std::string("pack/") + f.name + "/4000x4000", Picture(kLargeSide, kLargeSide, f.format));
  }
  // The repetitions of all four in random order, so that what else runs on
  // the machine meanwhile does not fall on one of them alone.
  char program[] = "vuvi_bench";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char* flags[] = {program, interleave, nullptr};
  int flag_count = 2;
  benchmark::Initialize(&flag_count, flags);
  std::map<std::string, Measured> kept;
  KeepingReporter reporter(kept);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();

  std::vector<Figure> figures;
  constexpr long long kPixels = commands::kLcdWidth * commands::kLcdHeight;
  for (const Format& f : formats) {
    const Measured small = kept[std::string("pack/") + f.name + "/84x48"];
    const Measured large = kept[std::string("pack/") + f.name + "/4000x4000"];
    const double ratio = small.least_us > 0 ? large.least_us / small.least_us : 0;
    const bool only_needed = small.pixels_read == kPixels && large.pixels_read == kPixels;
    figures.push_back({.name = std::string("packing from a 4000 × 4000 ") + f.name + " picture / from 84 × 48",
                       .ratio = Fixed(ratio, 3),
                       .measured = Fixed(large.least_us, 1) + " µs vs " + Fixed(small.least_us, 1) + " µs CPU; " +
                                   std::to_string(large.pixels_read) + " and " + std::to_string(small.pixels_read) +
                                   " pixels read",
                       .reference = "packing from an 84 × 48 picture",
                       .goal = "4032 pixels read, ≤ 1.10",
                       .met = only_needed && ratio <= 1.10});
  }
  return figures;
}

}  // namespace vuvi::bench
