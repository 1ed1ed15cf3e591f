// The C++ side of the Python CLS figure: a process of its own that does
// what `python_bench.py clear DEVICE RUNS` does, through the library, and
// prints the median in milliseconds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/samples.h"
#include "kwelo/terminal.h"

int main(int argc, char** argv) {
  using vuvi::bench::MsSince;
  using vuvi::bench::Steady;
  if (argc != 3) {
    std::fprintf(stderr, "usage: kwelo_clear DEVICE RUNS\n");
    return 2;
  }
  kwelo::OpenResult opened = kwelo::Terminal::Open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "kwelo_clear: %s\n", opened.error.message.c_str());
    return 1;
  }
  for (int i = 0; i < 3; ++i) opened.terminal->Clear();  // caches and the simulator's thread warm
  std::vector<double> times;
  for (int i = 0, runs = std::stoi(argv[2]); i < runs; ++i) {
    const auto start = Steady::now();
    const kwelo::Result result = opened.terminal->Clear();
    times.push_back(MsSince(start));
    if (!result) {
      std::fprintf(stderr, "kwelo_clear: %s\n", result.message().c_str());
      return 1;
    }
  }
  std::printf("%.4f\n", vuvi::bench::Median(times));
  return 0;
}
