// --simulate, as vuvi and vuvictl take it: a terminal simulated inside the
// process, on a pseudo-terminal of its own, opened like any device.
#pragma once

#include <memory>
#include <string>

namespace vuvi::sim {
class SimulatedTerminal;
}

namespace vuvi::frontend {

// With echo it plays an adapter that hands back what it sends;
// paced, each byte takes its time on the line.
struct Simulation {
  std::unique_ptr<sim::SimulatedTerminal> terminal;  // empty when it could not start
  std::string device;                                // the path to open
  std::string error;                                 // why it could not start
  Simulation();
  Simulation(Simulation&&) noexcept;
  Simulation& operator=(Simulation&&) noexcept;
  ~Simulation();
};
Simulation StartSimulation(bool echo, bool paced);

}  // namespace vuvi::frontend
