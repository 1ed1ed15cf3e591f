/*
 * Follows one API call through its exchanges: a frame sent starts the clock, its reply is timed,
 * counted and judged, and the pair goes to the observer. BeginCall must come first, since the
 * counts, the first failure and the hang-up mark build up until it clears them.
 */
#include "library/exchange_watch.h"

#include <algorithm>
#include <thread>

namespace kwelo::detail {

namespace {

// How often the idle hook runs where the link has nothing to read from.
constexpr std::chrono::milliseconds kIdleStep{5};

}  // namespace

void ExchangeWatch::BeginCall() {
  first_failure_.reset();
  exchanges_ = 0;
  failed_ = 0;
  gone_.reset();
}

// A hang-up outranks an echo, and an echo outranks the code, so the most specific cause is
// reported.
Result ExchangeWatch::Judge(std::int16_t code, bool echo, const std::optional<std::string>& gone) {
  if (gone) return Result::DeviceGone(*gone);
  if (echo) return Result::InvalidReply(true);
  return Result::FromCode(code);
}

void ExchangeWatch::FrameSent(std::span<const std::uint8_t> wire) {
  request_.assign(wire.begin(), wire.end());
  start_ = std::chrono::steady_clock::now();
}

void ExchangeWatch::ReplyReceived(std::span<const std::uint8_t> reply, std::int16_t result) {
  const auto duration = std::chrono::steady_clock::now() - start_;
  ++exchanges_;
  const Result judged = Judge(result, link_ && link_->LastReplyWasEcho(), gone_);
  if (!judged.ok()) {
    ++failed_;
    // Later failures are counted but do not replace the first: codes 0, 21, -10 leave failed_ at 2
    // and the result Refused with status 21.
    if (!first_failure_) first_failure_ = judged;
  }
  if (observer_) {
    observer_(ExchangeRecord{request_, reply, result, start_,
                             std::chrono::duration_cast<std::chrono::nanoseconds>(duration)});
  }
}

void ExchangeWatch::DeviceGone(const std::string& device_path) {
  gone_ = device_path;
}

void ExchangeWatch::ProcessMessages() {
  if (idle_) idle_();
}

void ExchangeWatch::WaitForMessages(std::uint32_t max_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    if (idle_) idle_();
    // The last sleep is cut to what remains: 12 ms is waited in steps of about 5, 5 and 2.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kIdleStep, end - now));
  }
}

}  // namespace kwelo::detail
