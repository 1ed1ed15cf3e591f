// A kwelo::Terminal on a simulated terminal, and the frames it put on the line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "kwelo/terminal.h"
#include "sim/simulated_terminal.h"

namespace kwelo::testing {

// "02 52 50": the bytes given and their check byte, as the link's traces write them.
std::string Frame(std::initializer_list<std::uint8_t> body);
std::string Frame(std::vector<std::uint8_t> body);

class SimulatedTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The request frames received since the last call, as hex.
  std::vector<std::string> Received();

  vuvi::sim::SimulatedTerminal sim;
  std::optional<Terminal> terminal;
};

}  // namespace kwelo::testing
