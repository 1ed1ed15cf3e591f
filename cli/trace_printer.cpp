#include "cli/trace_printer.h"

namespace vuvi::cli {

TracePrinter::TracePrinter(std::ostream& out, bool quiet, bool timestamps, std::function<std::int64_t()> elapsed_ms)
    : out_(out), quiet_(quiet), timestamps_(timestamps), elapsed_ms_(std::move(elapsed_ms)) {}

void TracePrinter::ShowSendTrace(const std::string& trace) {
  Line("Sende: ", trace);
}

void TracePrinter::ShowReceiveTrace(const std::string& trace) {
  Line("Empfangen: ", trace);
}

void TracePrinter::Line(const char* caption, const std::string& trace) {
  if (quiet_) return;
  if (neighbour_) neighbour_->StepAside();
  if (timestamps_) out_ << '[' << elapsed_ms_() << "] ";
  // Flushed line by line, so a script reading a pipe sees each exchange as
  // it happens and in order with the messages on stderr.
  out_ << caption << trace << std::endl;
  if (neighbour_) neighbour_->StepBack();
}

}  // namespace vuvi::cli
