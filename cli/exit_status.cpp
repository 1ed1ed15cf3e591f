#include "cli/exit_status.h"

#include <ostream>

#include "cli/vuvictl.h"
#include "frontend/words.h"

namespace vuvi::cli {

int ReportFailure(const kwelo::Result& result, const Console& console) {
  switch (result.outcome()) {
    case kwelo::Outcome::Accepted: return kExitAccepted;
    case kwelo::Outcome::Stopped: return kExitInterrupted;
    default: break;
  }
  // Reopening after a hang-up fails only while the device is still away:
  // the same as meeting the hang-up, with the reason the open gave.
  const bool gone = result.outcome() == kwelo::Outcome::DeviceGone || result.outcome() == kwelo::Outcome::OpenFailed;
  if (gone && console.device_gone) console.device_gone();
  console.err << "vuvictl: " << frontend::FailureText(result, "--echo") << std::endl;
  return kExitNotAccepted;
}

}  // namespace vuvi::cli
