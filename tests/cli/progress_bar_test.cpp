// The upload's bar and the trace lines share one terminal: the bar must be
// wiped before each line and drawn again below it.
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/trace_printer.h"

namespace vuvi::cli {
namespace {

const std::string kOneChunk = "Upload [#" + std::string(31, ' ') + "]  1/32";

TEST(ProgressBar, StepsAsideForEachTraceLineOnATerminal) {
  std::ostringstream screen;  // stdout and stderr on the same terminal
  ProgressBar bar(screen, /*enabled=*/true);
  TracePrinter printer(screen, false, false, [] { return std::int64_t{0}; });
  printer.SetNeighbour(&bar);

  printer.ShowSendTrace("3 Byte: 02 43 41 ");  // before the first chunk: no bar to wipe
  bar.SetPosition(0);
  printer.ShowReceiveTrace("3 Byte: 02 00 02 ");
  bar.Finish();
  EXPECT_EQ(screen.str(),
            "Sende: 3 Byte: 02 43 41 \n"
            "\r" +
                kOneChunk + "\r" + std::string(kOneChunk.size(), ' ') + "\r" + "Empfangen: 3 Byte: 02 00 02 \n" + "\r" +
                kOneChunk + "\n");
}

TEST(ProgressBar, DrawsNothingWhenStderrIsNoTerminal) {
  std::ostringstream screen;
  ProgressBar bar(screen, /*enabled=*/false);
  TracePrinter printer(screen, false, false, [] { return std::int64_t{0}; });
  printer.SetNeighbour(&bar);
  bar.SetPosition(0);
  printer.ShowSendTrace("3 Byte: 02 43 41 ");
  bar.Finish();
  EXPECT_EQ(screen.str(), "Sende: 3 Byte: 02 43 41 \n");
}

}  // namespace
}  // namespace vuvi::cli
