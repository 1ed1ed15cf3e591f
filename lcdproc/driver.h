// One driver instance as LCDd holds it: the settings from its section, the
// frame LCDd draws into between two flushes, and the line. Every call comes
// on LCDd's one thread.
#pragma once

#include <memory>
#include <string>

#include "lcdproc/frame.h"
#include "lcdproc/lcdd_interface.h"
#include "lcdproc/settings.h"
#include "lcdproc/terminal_line.h"

namespace vuvi::lcdproc {

class KweloDriver {
 public:
  // Null when the device cannot be opened; the reason went to LCDd's report.
  static std::unique_ptr<KweloDriver> Start(lcdd::Driver& lcdd);

  Frame& frame() { return frame_; }
  void SetBacklight(bool on);
  void Flush();
  // The next key's LCDd name, null when none came.
  const char* NextKey();
  const std::string& info() const { return info_; }

 private:
  KweloDriver(lcdd::Driver& lcdd, Settings settings);
  void Report(const Note& note);
  void ReportNotes();

  const std::string section_;
  const Settings settings_;
  std::string info_;
  Frame frame_;
  std::unique_ptr<TerminalLine> line_;
};

}  // namespace vuvi::lcdproc
