// Bringing the LCD from the picture it shows to a new one by sending only the
// runs of display-image bytes that differ, each behind a graphics-cursor
// command; the whole 32-chunk upload when nothing is known of the screen or
// the runs would take as long.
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

struct UpdateOutcome {
  bool whole = false;
  int exchanges = 0;
  int failed_exchanges = 0;
  std::int16_t first_failure = 0;  // the result code of the first failed exchange
  bool stopped = false;            // the progress asked to stop before the end
};

// What this side knows the LCD shows, kept by the updates it sends.
class ShownPicture {
 public:
  // Sends what PlanUpdate chooses. Runs stop at their first failed exchange
  // (the next bytes would land where that cursor command did not put them),
  // as does a failed cursor command before the whole upload; the 32 chunks
  // of a whole upload all go out, as for `image`. Afterwards the picture is
  // known only if everything was accepted.
  UpdateOutcome Update(TerminalCommands& commands, const DisplayImage& wanted, UploadProgress& progress);

  void Remember(const DisplayImage& image) { shown_ = image; }
  void Forget() { shown_.reset(); }
  const std::optional<DisplayImage>& Shown() const { return shown_; }

 private:
  std::optional<DisplayImage> shown_;
};

}  // namespace vuvi::commands
