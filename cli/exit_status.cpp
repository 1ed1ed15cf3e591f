#include "cli/exit_status.h"

#include "link/exchange.h"

namespace vuvi::cli {

std::string FailureText(std::int16_t result) {
  if (result == link::kResultNoReply) return "no reply within " + std::to_string(link::kReplyTimeLimitMs) + " ms";
  if (result == link::kResultBadCheck) return "invalid reply frame";
  if (result > 0 && result <= 0xFF) return "terminal status " + link::ByteToHex(static_cast<link::Byte>(result));
  return "result " + std::to_string(result);
}

std::string FailureText(const link::Link& link, std::int16_t result) {
  return link.DeviceGone() ? std::string(kDeviceGoneText) : FailureText(result);
}

}  // namespace vuvi::cli
