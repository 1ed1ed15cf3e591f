/*
 * Assembles a reply frame front to back, the XOR check byte last.
 */
#include "sim/protocol/reply_frame.h"

namespace vuvi::sim {

std::vector<Byte> BuildReply(Byte status, std::span<const Byte> payload) {
  std::vector<Byte> reply;
  reply.reserve(payload.size() + 3);
  // Status and check are counted, this byte is not: no payload gives 02.
  reply.push_back(static_cast<Byte>(payload.size() + 2));
  reply.push_back(status);
  reply.insert(reply.end(), payload.begin(), payload.end());
  reply.push_back(XorOf(reply));
  return reply;
}

}  // namespace vuvi::sim
