/*
 * Turns the text values of one config section into a Settings object. ReadSettings asks the
 * caller's lookup for the keys it knows and parses what comes back. A missing key leaves its
 * default without a word, while a value that cannot be used leaves the default and appends a
 * warning to the caller's notes. Defaults are therefore put in place before the matching lookup,
 * and the warnings can quote them.
 */
#include "lcdproc/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "frontend/device.h"

namespace vuvi::lcdproc {
namespace {

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for a negative char, which a
  // byte above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The words LCDd's own config_get_bool takes.
std::optional<bool> ParseBool(const std::string& value) {
  const std::string word = Lower(value);
  for (const char* yes : {"1", "true", "y", "yes", "on"}) {
    if (word == yes) return true;
  }
  for (const char* no : {"0", "false", "n", "no", "off"}) {
    if (word == no) return false;
  }
  // Other words, the empty one included, give no value, so the caller can tell a wrong word from a
  // plain no.
  return std::nullopt;
}

// A key name goes to clients as "key NAME": one word of printable ASCII.
bool UsableKeyName(const std::string& name) {
  return !name.empty() && name.size() <= 32 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return c > ' ' && c < 0x7F; });
}

std::string KeyMapKey(unsigned code) {
  char key[16];
  // Two upper-case hex digits: code 13 gives KeyMap_0D. With codes up to 0xFF that is 9 characters
  // and the terminator, well within the buffer.
  std::snprintf(key, sizeof key, "KeyMap_%02X", code);
  return key;
}

}  // namespace

std::map<std::uint8_t, std::string> DefaultKeyMap() {
  return {{0x0D, "Enter"}, {0x1C, "Left"}, {0x1D, "Right"}, {0x1E, "Up"}, {0x1F, "Down"}, {0x2A, "Escape"}};
}

Settings ReadSettings(const std::string& section, const ConfigLookup& lookup, std::vector<Note>& notes) {
  Settings settings;
  settings.device = frontend::PortDevicePath(frontend::kDefaultPortNumber);
  auto warn = [&](const std::string& text) { notes.push_back({lcdd::kReportWarning, section + ": " + text}); };

  if (auto device = lookup("Device")) {
    if (device->empty()) {
      warn("Device is empty; using " + settings.device);
    } else {
      settings.device = frontend::DevicePathForName(*device);
      settings.device_named = true;
    }
  }

  auto read_bool = [&](const char* key, bool& target) {
    if (auto value = lookup(key)) {
      if (auto parsed = ParseBool(*value)) {
        target = *parsed;
      } else {
        warn(std::string(key) + " must be yes or no, not '" + *value + "'; using " + (target ? "yes" : "no"));
      }
    }
  };
  read_bool("Echo", settings.echo);
  read_bool("Reverse", settings.reverse);

  if (auto value = lookup("KeyPollInterval")) {
    long long ms = 0;
    const char* first = value->data();
    const char* last = first + value->size();
    // from_chars takes no leading blank or plus sign and stops at the first non-digit, so "100ms"
    // parses as 100 but leaves end short of last and is refused.
    auto [end, error] = std::from_chars(first, last, ms);
    if (error != std::errc{} || end != last || ms < kMinKeyPollInterval.count() || ms > kMaxKeyPollInterval.count()) {
      warn("KeyPollInterval must be a number of milliseconds from " + std::to_string(kMinKeyPollInterval.count()) +
           " to " + std::to_string(kMaxKeyPollInterval.count()) + ", not '" + *value + "'; using " +
           std::to_string(kDefaultKeyPollInterval.count()));
    } else {
      settings.key_poll_interval = std::chrono::milliseconds(ms);
    }
  }

  settings.key_map = DefaultKeyMap();
  // The counter is wider than the map's key type: a uint8_t would wrap from 0xFF to 0 and the loop
  // would not end.
  for (unsigned code = 0; code <= 0xFF; ++code) {
    const std::string key = KeyMapKey(code);
    auto name = lookup(key);
    if (!name) continue;
    if (name->empty()) {  // KeyMap_XX= takes the key's name away
      settings.key_map.erase(static_cast<std::uint8_t>(code));
      continue;
    }
    if (UsableKeyName(*name)) {
      settings.key_map[static_cast<std::uint8_t>(code)] = *name;
      continue;
    }
    // The entry found here is still the default, as the loop visits a code once and a refused name
    // changes nothing.
    auto fallback = settings.key_map.find(static_cast<std::uint8_t>(code));
    warn(key + " must be one word of letters, digits or punctuation, not '" + *name + "'; " +
         (fallback != settings.key_map.end() ? "using " + fallback->second : std::string("the key stays unmapped")));
  }
  return settings;
}

}  // namespace vuvi::lcdproc
