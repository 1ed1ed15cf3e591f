/*
 * Builds and starts the simulated terminals for the figures, and turns a failed step into one line
 * on stderr and exit status 1.
 */
#include "bench/setup.h"

#include <cstdio>
#include <cstdlib>

namespace vuvi::bench {

void Fail(const std::string& why) {
  std::fprintf(stderr, "vuvi_bench: %s\n", why.c_str());
  std::exit(1);
}

sim::TerminalOptions Paced() {
  sim::TerminalOptions options;
  options.paced = true;
  return options;
}

void Start(sim::SimulatedTerminal& terminal) {
  std::string error;
  if (!terminal.Start(&error)) Fail("simulated terminal: " + error);
}

}  // namespace vuvi::bench
