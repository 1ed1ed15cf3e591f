// Bringing the LCD from the picture it shows to a new one by sending only the
// runs of display-image bytes that differ, each behind a graphics-cursor
// command; the whole 32-chunk upload when nothing is known of the screen or
// the runs would take as long. Planning only: the engine sends it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/picture.h"

namespace vuvi::commands {

// Display-image bytes column to column + length - 1 of one bank. A run never
// crosses into the next bank.
struct ImageRun {
  int bank = 0;
  int column = 0;
  int length = 0;
  bool operator==(const ImageRun&) const = default;
};

// The runs that turn shown into wanted, top bank first. Differences close to
// each other share a run when sending the unchanged bytes between them costs
// the line less than placing the cursor again.
std::vector<ImageRun> ChangedRuns(const DisplayImage& shown, const DisplayImage& wanted);

// Estimated line time, in character times at 9600 8E1, of sending the runs,
// and of the whole upload behind a cursor command.
int RunsCost(const std::vector<ImageRun>& runs);
int WholeUploadCost();

struct UpdatePlan {
  bool whole = true;           // graphics cursor to 0, 0, then the 32 chunks
  std::vector<ImageRun> runs;  // otherwise these; none when nothing changed
};

// Whole when shown is unknown or the runs would cost as much as the whole.
UpdatePlan PlanUpdate(const std::optional<DisplayImage>& shown, const DisplayImage& wanted);

// The requests of an update by runs, in order: each run's graphics cursor,
// then its bytes in chunks of at most 16. A cursor step carries no bytes;
// sent_bytes counts the run bytes out once a step is, of total_bytes.
struct UpdateStep {
  Request request;
  bool cursor = false;
  int sent_bytes = 0;
};
std::vector<UpdateStep> RunSteps(const std::vector<ImageRun>& runs, const DisplayImage& wanted);
int RunBytes(const std::vector<ImageRun>& runs);

}  // namespace vuvi::commands
