#include "cli/exit_status.h"

#include <ostream>

#include "cli/vuvictl.h"

namespace vuvi::cli {

int ReportFailure(const kwelo::Result& result, const Console& console) {
  switch (result.outcome()) {
    case kwelo::Outcome::Accepted: return kExitAccepted;
    case kwelo::Outcome::Stopped: return kExitInterrupted;
    default: break;
  }
  if (result.outcome() == kwelo::Outcome::DeviceGone && console.device_gone) console.device_gone();
  console.err << "vuvictl: " << result.message() << std::endl;
  // Reopening after a hang-up is opening the port again.
  return result.outcome() == kwelo::Outcome::OpenFailed ? kExitPort : kExitNotAccepted;
}

}  // namespace vuvi::cli
