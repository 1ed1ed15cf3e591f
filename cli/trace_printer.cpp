#include "cli/trace_printer.h"

#include "kwelo/trace.h"

namespace vuvi::cli {

TracePrinter::TracePrinter(std::ostream& out, bool quiet, bool timestamps, ElapsedMs elapsed_ms)
    : out_(out), quiet_(quiet), timestamps_(timestamps), elapsed_ms_(std::move(elapsed_ms)) {}

void TracePrinter::Print(const kwelo::ExchangeRecord& exchange) {
  if (quiet_) return;
  if (neighbour_) neighbour_->StepAside();
  Line("Sende: ", exchange.start, exchange.request);
  Line("Empfangen: ",
       exchange.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(exchange.duration),
       exchange.reply);
  if (neighbour_) neighbour_->StepBack();
}

kwelo::ExchangeObserver TracePrinter::Observer() {
  return [this](const kwelo::ExchangeRecord& exchange) { Print(exchange); };
}

void TracePrinter::Line(const char* caption, std::chrono::steady_clock::time_point at,
                        std::span<const std::uint8_t> bytes) {
  if (timestamps_) out_ << '[' << elapsed_ms_(at) << "] ";
  // Flushed line by line, so a script reading a pipe sees each exchange as
  // it happens and in order with the messages on stderr.
  out_ << caption << kwelo::ByteTrace(bytes) << std::endl;
}

}  // namespace vuvi::cli
