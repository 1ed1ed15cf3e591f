// Frame layout shared by the tool and the terminal: a length byte first, an
// XOR check byte last, and the hex traces the status panel shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kwelo/result.h"

namespace vuvi::link {

using Byte = std::uint8_t;

// Result codes of one exchange. Status bytes from the terminal are 0..255, so
// the negative codes never collide with them.
inline constexpr std::int16_t kResultAccepted = 0;
inline constexpr std::int16_t kResultNoReply = -10;
// Bytes came, but not one whole frame: too short, cut short, run together
// with another, or a wrong check byte.
inline constexpr std::int16_t kResultBadCheck = -30;

// XOR of the first n bytes (0 for n = 0). n is clamped to the span.
Byte CheckByte(std::span<const Byte> bytes, std::size_t n);

// A reply being collected is complete when exactly reply[0] + 1 bytes are in.
// An equality on purpose: a read that overshoots never completes the frame.
bool ReplyComplete(std::size_t count, std::span<const Byte> reply);

// What the bytes collected for a reply are. Only a whole frame counts: at
// least length byte, status byte and check byte, exactly as many bytes as
// the length byte announces, and the check byte right. request, where
// given, is the frame that was sent: bytes that begin with it are its echo
// (even a whole request passes the frame check, its letter as status).
kwelo::Result JudgeReply(std::span<const Byte> reply, std::span<const Byte> request = {});

// The result code of the first count bytes of a reply (count already
// limited to the bytes actually held), as the traces give it.
std::int16_t ReplyResult(std::span<const Byte> reply, std::size_t count);

// The payload of a reply that ReplyResult accepted (the bytes between the
// status byte and the check byte), never reaching past the span.
std::span<const Byte> ReplyPayload(std::span<const Byte> reply);

// "3 Byte: 02 52 50 " — the decimal count, " Byte: ", each byte in hex and a space.
std::string ByteTrace(std::size_t count, std::span<const Byte> bytes);

// Two upper-case hex digits, high nibble first.
std::string ByteToHex(Byte value);

}  // namespace vuvi::link
