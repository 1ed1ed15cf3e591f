// A link host that shows nothing: timing runs measure the link alone.
#pragma once

#include <string>

#include "link/exchange.h"

namespace vuvi::bench {

class QuietHost final : public link::LinkHost {
 public:
  void ShowSendTrace(const std::string&) override {}
  void ShowWaiting() override {}
  void ShowReceiveTrace(const std::string&) override {}
  void ProcessMessages() override {}
};

}  // namespace vuvi::bench
