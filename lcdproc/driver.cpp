/*
 * Connects one LCDd instance to the terminal. Start reads the settings, opens the line and only
 * then hands out a driver, so the other methods can use the line unchecked. Drawing changes the
 * frame alone until Flush shows it, and notes the line has gathered are passed on by Flush and
 * NextKey.
 */
#include "lcdproc/driver.h"

#include <cstdio>

namespace vuvi::lcdproc {

std::unique_ptr<KweloDriver> KweloDriver::Start(lcdd::Driver& lcdd) {
  const std::string section = lcdd.name != nullptr ? lcdd.name : "kwelo";
  std::vector<Note> notes;
  Settings settings = ReadSettings(section, [&](const std::string& key) -> std::optional<std::string> {
    // The null default tells a missing key from an empty value.
    const char* value = lcdd.config_get_string(section.c_str(), key.c_str(), 0, nullptr);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }, notes);

  std::unique_ptr<KweloDriver> driver(new KweloDriver(lcdd, std::move(settings)));
  // Reported before the line is opened, so they come out even if that fails.
  for (const Note& note : notes) driver->Report(note);

  std::string error;
  driver->line_ = TerminalLine::Open(section, driver->settings_, error);
  if (!driver->line_) {
    driver->Report({lcdd::kReportError, section + ": " + error});
    return nullptr;
  }
  driver->ReportNotes();
  driver->Report({lcdd::kReportInfo, section + ": " + driver->info_});
  return driver;
}

KweloDriver::KweloDriver(lcdd::Driver& lcdd, Settings settings)
    : section_(lcdd.name != nullptr ? lcdd.name : "kwelo"), settings_(std::move(settings)) {
  info_ = "Kwelo display terminal on " + settings_.device + ", 14x6 cells of 6x8 pixels";
  frame_.Clear();
  frame_.SetInverse(settings_.reverse);
}

// The terminal has no backlight: "off" shows as the other video mode, so
// that a screen LCDd makes blink or flash still stands out.
void KweloDriver::SetBacklight(bool on) {
  // With reverse unset, on gives normal and off gives inverse; with reverse set, the two swap.
  frame_.SetInverse(settings_.reverse != !on);
}

void KweloDriver::Flush() {
  line_->Show(frame_);
  ReportNotes();
}

const char* KweloDriver::NextKey() {
  ReportNotes();
  while (auto code = line_->TakeKey()) {
    auto name = settings_.key_map.find(*code);
    // The pointer stays valid while the driver lives, as settings_ is const.
    if (name != settings_.key_map.end()) return name->second.c_str();
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", *code);
    Report({lcdd::kReportDebug, section_ + ": key code " + hex + " has no name (KeyMap_" + hex + "); ignored"});
  }
  return nullptr;
}

void KweloDriver::ReportNotes() {
  for (const Note& note : line_->TakeNotes()) Report(note);
}

void KweloDriver::Report(const Note& note) {
  // The "%s" keeps percent signs in a note from being read as a format.
  if (&::report != nullptr) ::report(note.level, "%s", note.text.c_str());
}

}  // namespace vuvi::lcdproc
