// The upload's bar and the trace lines share one terminal: the bar must be
// wiped before each exchange's lines and drawn again below them. The bar
// counts the chunks of a whole upload only, and asks the upload to stop.
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/trace_printer.h"

namespace vuvi::cli {
namespace {

using namespace std::chrono_literals;

const std::string kOneChunk = "Upload [#" + std::string(31, ' ') + "]  1/32";
const std::string kTwoChunks = "Upload [##" + std::string(30, ' ') + "]  2/32";

const std::uint8_t kRequest[] = {0x02, 0x43, 0x41};
const std::uint8_t kReply[] = {0x02, 0x00, 0x02};
const std::chrono::steady_clock::time_point kProgramStart{};

kwelo::ExchangeRecord Exchange(std::chrono::milliseconds start, std::chrono::milliseconds duration) {
  return {kRequest, kReply, 0, kProgramStart + start, duration};
}

std::int64_t Elapsed(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - kProgramStart).count();
}

TEST(ProgressBar, StepsAsideForEachExchangeOnATerminal) {
  std::ostringstream screen;  // stdout and stderr on the same terminal
  ProgressBar bar(screen, /*enabled=*/true);
  TracePrinter printer(screen, false, false, Elapsed);
  printer.SetNeighbour(&bar);
  const kwelo::UploadProgress progress = bar.Callback();

  printer.Print(Exchange(0ms, 20ms));  // before the first chunk: no bar to wipe
  EXPECT_TRUE(progress(16, 504));
  printer.Print(Exchange(20ms, 20ms));
  EXPECT_TRUE(progress(32, 504));
  bar.Finish();
  const std::string lines = "Sende: 3 Byte: 02 43 41 \nEmpfangen: 3 Byte: 02 00 02 \n";
  EXPECT_EQ(screen.str(), lines + "\r" + kOneChunk + "\r" + std::string(kOneChunk.size(), ' ') + "\r" + lines + "\r" +
                              kOneChunk + "\r" + kTwoChunks + "\n");
}

TEST(ProgressBar, DrawsNothingWhenStderrIsNoTerminal) {
  std::ostringstream screen;
  ProgressBar bar(screen, /*enabled=*/false);
  TracePrinter printer(screen, false, false, Elapsed);
  printer.SetNeighbour(&bar);
  EXPECT_TRUE(bar.Callback()(16, 504));
  printer.Print(Exchange(0ms, 20ms));
  bar.Finish();
  EXPECT_EQ(screen.str(), "Sende: 3 Byte: 02 43 41 \nEmpfangen: 3 Byte: 02 00 02 \n");
}

// The runs of an update are no chunks of the bar's 32; a stop asked for ends
// either kind of upload after the exchange under way.
TEST(ProgressBar, CountsWholeUploadsAndPassesOnAStop) {
  std::ostringstream screen;
  bool stop = false;
  ProgressBar bar(screen, /*enabled=*/true, [&] { return stop; });
  const kwelo::UploadProgress progress = bar.Callback();
  EXPECT_TRUE(progress(5, 40));
  EXPECT_EQ(screen.str(), "");
  EXPECT_TRUE(progress(16, 504));
  EXPECT_EQ(bar.Text(), kOneChunk);
  stop = true;
  EXPECT_FALSE(progress(21, 40));
  EXPECT_FALSE(progress(32, 504));
  EXPECT_EQ(bar.Text(), kTwoChunks);
}

// Each line is stamped with its own moment: the request's start, the reply's end.
TEST(TracePrinter, TimestampsTellWhenTheRequestWentAndTheReplyEnded) {
  std::ostringstream out;
  TracePrinter printer(out, false, true, Elapsed);
  printer.Print(Exchange(1500ms, 37ms));
  EXPECT_EQ(out.str(), "[1500] Sende: 3 Byte: 02 43 41 \n[1537] Empfangen: 3 Byte: 02 00 02 \n");

  out.str("");
  printer.SetQuiet(true);
  printer.Print(Exchange(0ms, 1ms));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vuvi::cli
