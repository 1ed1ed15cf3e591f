// The codes the simulated keypad puts into the key buffer. Digits and the two
// symbol keys send their ASCII character; the arrows use the ASCII separator
// controls (FS GS RS US) and OK sends carriage return. 00 is never a key: the
// key buffer reply pads its empty slots with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vuvi::sim {

inline constexpr std::uint8_t kNoKey = 0x00;
inline constexpr std::uint8_t kKeyOk = 0x0D;
inline constexpr std::uint8_t kKeyLeft = 0x1C;
inline constexpr std::uint8_t kKeyRight = 0x1D;
inline constexpr std::uint8_t kKeyUp = 0x1E;
inline constexpr std::uint8_t kKeyDown = 0x1F;
inline constexpr std::uint8_t kKeyHash = '#';
inline constexpr std::uint8_t kKeyStar = '*';
// '0'..'9' are 0x30..0x39.

// The key a name stands for, for the command line and stdin: "0".."9", "*",
// "#", "up", "down", "left", "right", "ok" (any letter case), or any other
// byte as "0xHH". Empty for anything else, and for 0x00.
std::optional<std::uint8_t> KeyCodeFromName(std::string_view name);

// "5", "#", "up", "ok", ... or "0xHH" for a code that is no keypad key.
std::string KeyName(std::uint8_t code);

}  // namespace vuvi::sim
