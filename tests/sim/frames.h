// Builds request frames for the simulator tests: length byte and check byte
// around a command letter and its arguments.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "link/frame.h"

namespace vuvi::sim::testing {

inline std::vector<link::Byte> Request(std::span<const link::Byte> body) {
  std::vector<link::Byte> frame(body.size() + 2);
  frame[0] = static_cast<link::Byte>(body.size() + 1);
  std::copy(body.begin(), body.end(), frame.begin() + 1);
  frame.back() = link::CheckByte(frame, frame.size() - 1);
  return frame;
}

inline std::vector<link::Byte> Request(std::initializer_list<link::Byte> body) {
  return Request(std::span<const link::Byte>(body.begin(), body.size()));
}

inline std::vector<link::Byte> Request(char letter, std::string_view text) {
  std::vector<link::Byte> body{static_cast<link::Byte>(letter)};
  body.insert(body.end(), text.begin(), text.end());
  return Request(std::span<const link::Byte>(body));
}

}  // namespace vuvi::sim::testing
