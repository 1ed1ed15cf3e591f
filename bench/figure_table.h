// The one table `make bench` ends with: each figure as a ratio to the line's
// floor or to the value the tool is built to keep, with that reference and
// the goal beside it, and the machine it was measured on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vuvi::bench {

struct Figure {
  std::string name;       // what over what
  std::string ratio;      // the figure itself
  std::string measured;   // the times behind it
  std::string reference;  // the floor or the value it is divided by
  std::string goal;       // empty: shown, not judged
  std::optional<bool> met;
};

struct Machine {
  std::string cpu;
  unsigned cores = 0;
  bool virtualised = false;  // its processors are a hypervisor's
  std::string kernel;
  std::string load_before;  // load averages over 1, 5, 15 minutes
  std::string load_after;
  std::string date;
  std::string build;
};

// The machine as it is now; load_after is filled in at the end.
Machine DescribeMachine();
std::string LoadAverages();

// "1.021", "0.0 %": numbers as the table shows them.
std::string Fixed(double value, int decimals);

// A markdown table, its columns padded so it also reads in a terminal.
std::string RenderTable(const std::vector<Figure>& figures);
std::string RenderMachine(const Machine& machine);
// "Goals missed: none." or the names of the figures that missed.
std::string RenderMissed(const std::vector<Figure>& figures);

// Replaces the latest-run section of a markdown file (between its two
// marker lines) with text; without the markers, appends them with text.
bool WriteLatestRun(const std::string& path, const std::string& text, std::string* error);

}  // namespace vuvi::bench
