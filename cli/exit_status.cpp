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

int ReportUpload(const kwelo::UploadReport& upload, const Console& console) {
  const int status = ReportFailure(upload.result, console);
  const bool asked = console.interrupted && console.interrupted();
  // A whole upload: the cursor command and the chunks.
  const int whole = kwelo::kUploadChunks + 1;
  if (asked && upload.whole && upload.exchanges < whole) {
    console.err << "vuvictl: stopped after " << upload.exchanges << " of the upload's " << whole << " exchanges"
                << std::endl;
  } else if (asked && !upload.whole && upload.result.outcome() == kwelo::Outcome::Stopped) {
    console.err << "vuvictl: stopped after " << upload.exchanges << (upload.exchanges == 1 ? " exchange" : " exchanges")
                << " of the update" << std::endl;
  }
  return status;
}

}  // namespace vuvi::cli
