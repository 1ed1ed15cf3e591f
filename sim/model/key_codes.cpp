/*
 * Translates between key names and the one-byte codes of the key buffer. Both directions share the
 * named-key table, and codes outside the keypad are read and written as 0xHH.
 */
#include "sim/model/key_codes.h"

#include <array>
#include <cctype>
#include <charconv>

namespace vuvi::sim {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t code;
};

constexpr std::array<NamedKey, 5> kNamedKeys{
    {{"up", kKeyUp}, {"down", kKeyDown}, {"left", kKeyLeft}, {"right", kKeyRight}, {"ok", kKeyOk}}};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint8_t> KeyCodeFromName(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') return static_cast<std::uint8_t>(c);
    return std::nullopt;
  }
  for (const NamedKey& key : kNamedKeys) {
    if (EqualsIgnoringCase(name, key.name)) return key.code;
  }
  // Exactly two digits may follow the prefix, so the value always fits in a byte.
  if (name.size() == 4 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    unsigned value = 0;
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(name.data() + 2, end, value, 16);
    // The end test refuses a half-parsed name such as "0x5g". "0x1e" gives 1E, which KeyName
    // writes back as "up".
    if (ec == std::errc() && ptr == end && value != kNoKey) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

std::string KeyName(std::uint8_t code) {
  if ((code >= '0' && code <= '9') || code == kKeyStar || code == kKeyHash)
    return std::string(1, static_cast<char>(code));
  for (const NamedKey& key : kNamedKeys) {
    if (key.code == code) return std::string(key.name);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[code >> 4] + kDigits[code & 0x0F];
}

}  // namespace vuvi::sim
