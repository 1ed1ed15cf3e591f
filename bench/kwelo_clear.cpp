// The C++ side of the Python CLS figures: a process of its own that does
// what `python_bench.py clear DEVICE RUNS` does, through the library, and
// prints the median in milliseconds; with `async`, through the
// AsyncTerminal, as `python_bench.py async-clear` does.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/samples.h"
#include "kwelo/async_terminal.h"
#include "kwelo/terminal.h"

int main(int argc, char** argv) {
  using vuvi::bench::MsSince;
  using vuvi::bench::Steady;
  const bool on_its_thread = argc == 4 && std::string(argv[3]) == "async";
  if (argc != 3 && !on_its_thread) {
    std::fprintf(stderr, "usage: kwelo_clear DEVICE RUNS [async]\n");
    return 2;
  }
  kwelo::OpenResult opened = kwelo::Terminal::Open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "kwelo_clear: %s\n", opened.error.message.c_str());
    return 1;
  }
  std::optional<kwelo::AsyncTerminal> async;
  if (on_its_thread) async.emplace(kwelo::AsyncTerminal::Adopt(std::move(*opened.terminal)));
  const auto clear = [&] { return async ? async->Clear().Wait() : opened.terminal->Clear(); };
  for (int i = 0; i < 3; ++i) clear();  // caches and the simulator's thread warm
  std::vector<double> times;
  for (int i = 0, runs = std::stoi(argv[2]); i < runs; ++i) {
    const auto start = Steady::now();
    const kwelo::Result result = clear();
    times.push_back(MsSince(start));
    if (!result) {
      std::fprintf(stderr, "kwelo_clear: %s\n", result.message().c_str());
      return 1;
    }
  }
  std::printf("%.4f\n", vuvi::bench::Median(times));
  return 0;
}
