// The [kwelo] section of LCDd's config: what the driver opens and how it
// reads the keys. A value that cannot be used is reported and its default
// taken, as LCDd's own drivers do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lcdproc/lcdd_interface.h"

namespace vuvi::lcdproc {

inline constexpr std::chrono::milliseconds kDefaultKeyPollInterval{100};
inline constexpr std::chrono::milliseconds kMinKeyPollInterval{10};
inline constexpr std::chrono::milliseconds kMaxKeyPollInterval{60000};

struct Settings {
  std::string device;  // the front ends' default port (COM2, /dev/ttyS1) unless the config names one
  bool device_named = false;  // Device= names it: it opens even where someone else is on it
  bool echo = false;
  std::chrono::milliseconds key_poll_interval = kDefaultKeyPollInterval;
  std::map<std::uint8_t, std::string> key_map;  // key code to LCDd key name
  bool reverse = false;
};

// The simulated keypad's keys, the ones a menu needs.
std::map<std::uint8_t, std::string> DefaultKeyMap();

// A line for LCDd's report.
struct Note {
  lcdd::ReportLevel level = lcdd::kReportWarning;
  std::string text;
  bool operator==(const Note&) const = default;
};

// A key's value as written in the section, none where it is missing.
using ConfigLookup = std::function<std::optional<std::string>(const std::string& key)>;

// section names the driver in the notes ("kwelo: ...").
Settings ReadSettings(const std::string& section, const ConfigLookup& lookup, std::vector<Note>& notes);

}  // namespace vuvi::lcdproc
