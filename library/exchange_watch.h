// The library's side of the link: every exchange goes to the caller's
// observer and is judged for the call's result; the caller's idle hook runs
// while a reply is awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kwelo/result.h"
#include "kwelo/terminal.h"
#include "link/exchange.h"

namespace kwelo::detail {

class ExchangeWatch final : public vuvi::link::ExchangeObserver, public vuvi::link::IdleHook {
 public:
  void SetObserver(kwelo::ExchangeObserver observer) { observer_ = std::move(observer); }
  void SetIdleHook(kwelo::IdleHook hook) { idle_ = std::move(hook); }

  // Counting starts afresh for one call of the API.
  void BeginCall();
  // The first exchange of the call that was not accepted, else accepted.
  Result CallResult() const { return first_failure_.value_or(Result::Accepted()); }
  int Exchanges() const { return exchanges_; }
  int Failed() const { return failed_; }
  // The port hung up during this call.
  bool DeviceGone() const { return gone_.has_value(); }

  // The link whose exchanges these are: it tells a request sent back.
  void SetLink(const vuvi::link::Link* link) { link_ = link; }

  // What an exchange's reply means for the call: the link's code, with the
  // request sent back as it was told apart.
  static Result Judge(std::int16_t code, bool echo, const std::optional<std::string>& gone);

  void FrameSent(std::span<const std::uint8_t> wire) override;
  void ReplyReceived(std::span<const std::uint8_t> reply, std::int16_t result) override;
  void DeviceGone(const std::string& device_path) override;
  void ProcessMessages() override;
  void WaitForMessages(std::uint32_t max_ms) override;

 private:
  const vuvi::link::Link* link_ = nullptr;
  kwelo::ExchangeObserver observer_;
  kwelo::IdleHook idle_;
  std::vector<std::uint8_t> request_;
  std::chrono::steady_clock::time_point start_;
  std::optional<Result> first_failure_;
  int exchanges_ = 0;
  int failed_ = 0;
  std::optional<std::string> gone_;  // the device as the link names it
};

}  // namespace kwelo::detail
