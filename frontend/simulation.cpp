/*
 * Starts a simulated terminal and hands back either the running terminal with its path or an error
 * text.
 */
#include "frontend/simulation.h"

#include "sim/simulated_terminal.h"

namespace vuvi::frontend {

// Defaulted here, where SimulatedTerminal is complete: unique_ptr needs the full type to delete
// it.
Simulation::Simulation() = default;
Simulation::Simulation(Simulation&&) noexcept = default;
Simulation& Simulation::operator=(Simulation&&) noexcept = default;
Simulation::~Simulation() = default;

Simulation StartSimulation(bool echo, bool paced) {
  Simulation simulation;
  sim::TerminalOptions options;
  options.echo = echo;
  options.paced = paced;
  auto terminal = std::make_unique<sim::SimulatedTerminal>(options);
  std::string error;
  if (!terminal->Start(&error)) {
    simulation.error = "cannot start the simulated terminal: " + error;
    return simulation;
  }
  // Read before the move below empties the local pointer.
  simulation.device = terminal->DevicePath();
  simulation.terminal = std::move(terminal);
  return simulation;
}

}  // namespace vuvi::frontend
