#include "commands/incremental_upload.h"

#include <algorithm>
#include <limits>

namespace vuvi::commands {

namespace {

constexpr int kChunk = static_cast<int>(kMaxGraphicsBytes);

// One exchange whose request has n bytes before its check byte: the n + 1
// bytes out, the turnaround of n + 2 character times, the three-byte reply,
// and a few character times of latency at both ends.
constexpr int kLatencyChars = 4;
constexpr int ExchangeCost(int n) {
  return (n + 1) + (n + 2) + 3 + kLatencyChars;
}
constexpr int kCursorCost = ExchangeCost(4);

// A cursor command, then the bytes in chunks of at most 16.
int RunCost(int length) {
  int cost = kCursorCost + (length / kChunk) * ExchangeCost(kChunk + 2);
  if (length % kChunk != 0) cost += ExchangeCost(length % kChunk + 2);
  return cost;
}

std::size_t Offset(int bank, int column) {
  return static_cast<std::size_t>(bank * kLcdWidth + column);
}

// The runs of one bank: the stretches of differing bytes, grouped so that
// the bank's cost is least. best[j] is the cheapest way to send the first j
// stretches, its last run starting at stretch start[j].
void BankRuns(const DisplayImage& shown, const DisplayImage& wanted, int bank, std::vector<ImageRun>& runs) {
  struct Stretch {
    int first, last;
  };
  std::vector<Stretch> stretches;
  for (int column = 0; column < kLcdWidth; ++column) {
    if (shown[Offset(bank, column)] == wanted[Offset(bank, column)]) continue;
    if (!stretches.empty() && stretches.back().last == column - 1) {
      stretches.back().last = column;
    } else {
      stretches.push_back({column, column});
    }
  }
  const std::size_t m = stretches.size();
  std::vector<int> best(m + 1, std::numeric_limits<int>::max());
  std::vector<std::size_t> start(m + 1, 0);
  best[0] = 0;
  for (std::size_t j = 1; j <= m; ++j) {
    for (std::size_t i = 1; i <= j; ++i) {
      const int cost = best[i - 1] + RunCost(stretches[j - 1].last - stretches[i - 1].first + 1);
      if (cost < best[j]) {
        best[j] = cost;
        start[j] = i;
      }
    }
  }
  const std::size_t first_new = runs.size();
  for (std::size_t j = m; j > 0; j = start[j] - 1) {
    const Stretch& from = stretches[start[j] - 1];
    runs.push_back({bank, from.first, stretches[j - 1].last - from.first + 1});
  }
  std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(first_new), runs.end());
}

}  // namespace

std::vector<ImageRun> ChangedRuns(const DisplayImage& shown, const DisplayImage& wanted) {
  std::vector<ImageRun> runs;
  for (int bank = 0; bank < kLcdBanks; ++bank) BankRuns(shown, wanted, bank, runs);
  return runs;
}

int RunsCost(const std::vector<ImageRun>& runs) {
  int cost = 0;
  for (const ImageRun& run : runs) cost += RunCost(run.length);
  return cost;
}

int WholeUploadCost() {
  const int full_chunks = static_cast<int>(kDisplayImageSize) / kChunk;
  const int rest = static_cast<int>(kDisplayImageSize) % kChunk;
  return kCursorCost + full_chunks * ExchangeCost(kChunk + 2) + (rest ? ExchangeCost(rest + 2) : 0);
}

UpdatePlan PlanUpdate(const std::optional<DisplayImage>& shown, const DisplayImage& wanted) {
  UpdatePlan plan;
  if (!shown) return plan;
  std::vector<ImageRun> runs = ChangedRuns(*shown, wanted);
  if (RunsCost(runs) >= WholeUploadCost()) return plan;
  plan.whole = false;
  plan.runs = std::move(runs);
  return plan;
}

int RunBytes(const std::vector<ImageRun>& runs) {
  int total = 0;
  for (const ImageRun& run : runs) total += run.length;
  return total;
}

std::vector<UpdateStep> RunSteps(const std::vector<ImageRun>& runs, const DisplayImage& wanted) {
  std::vector<UpdateStep> steps;
  int sent = 0;
  for (const ImageRun& run : runs) {
    steps.push_back({SetGraphicCursor(static_cast<Byte>(run.column), static_cast<Byte>(run.bank)), true, sent});
    for (int done = 0; done < run.length; done += kChunk) {
      const int count = std::min(kChunk, run.length - done);
      sent += count;
      steps.push_back({WriteGraphics(std::span<const Byte>(wanted.data() + Offset(run.bank, run.column + done),
                                                           static_cast<std::size_t>(count))),
                       false, sent});
    }
  }
  return steps;
}

}  // namespace vuvi::commands
