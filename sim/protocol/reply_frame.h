// Reply frames as the terminal sends them: length byte, status byte, payload,
// XOR check byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {


// Status bytes of the terminal's replies.
inline constexpr Byte kStatusAccepted = 0x00;
inline constexpr Byte kStatusBadCheck = 0x01;
inline constexpr Byte kStatusUnknownCommand = 0x02;
inline constexpr Byte kStatusBadArguments = 0x03;

std::vector<Byte> BuildReply(Byte status, std::span<const Byte> payload = {});

}  // namespace vuvi::sim
