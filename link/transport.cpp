#include "link/transport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "link/keyed_line_priority.h"
#include "link/serial_ports.h"

namespace vuvi::link {

namespace {

// How often before_read runs while there is no port to read.
constexpr std::chrono::milliseconds kWithoutPortStep{5};

}  // namespace

Transport::Transport(SerialSystem& serial, Clock& clock) : serial_(serial), clock_(clock) {}

OpenOutcome Transport::Open(const std::string& device_path) {
  PortHandle.reset();
  OpenOutcome outcome;
  OpenResult opened = serial_.Open(device_path);
  if (!opened.port) {
    outcome.error = opened.error;
    outcome.message = opened.message.empty() ? "cannot open " + device_path : opened.message;
    outcome.settings_refused = opened.settings_refused;
    return outcome;
  }
  PortHandle = std::move(opened.port);
  shown_name_ = WithStableName(device_path);
  outcome.opened = true;
  return outcome;
}

bool Transport::CheckHangUp() {
  if (!PortHandle || !PortHandle->CheckHangUp()) return false;
  DropHungUpPort();
  return true;
}

SendOutcome Transport::SendFrame(std::span<const Byte> frame) {
  SendOutcome outcome;
  const double characters = static_cast<double>(frame.empty() ? 0 : frame.size() - 1) + 2.0;
  SerialPort* port = PortHandle.get();
  if (!port) {
    // Nothing to key; the turnaround's time still passes, asleep.
    clock_.SleepFor(std::chrono::nanoseconds(static_cast<std::int64_t>(characters / kTurnaroundCharsPerSecond * 1e9)));
    outcome.kind = SendOutcome::Kind::NoPort;
    return outcome;
  }
  {
    const KeyedLinePriority priority(raise_priority_);
    port->SetRts(true);
    port->Discard(Queue::Output);
    port->Discard(Queue::Input);
    const WriteResult written = port->Write(frame);
    outcome.taken = written.taken;
    outcome.error = written.error;
    const std::optional<std::int64_t> sent =
        written.taken == frame.size() && !port->HungUp() ? port->WaitSent() : std::nullopt;
    if (sent && !port->HungUp()) {
      const double ticks = static_cast<double>(clock_.CounterFrequency()) * characters / kTurnaroundCharsPerSecond;
      WaitForRelease(clock_, *sent + static_cast<std::int64_t>(std::ceil(ticks)), turnaround_wait_);
      port->SetRts(false);
      return outcome;
    }
    if (!port->HungUp()) {
      // Not taken whole, or it did not leave within the write time-out:
      // what is left of it is thrown away and the bus released, rather
      // than held for ever.
      port->Discard(Queue::Output);
      port->SetRts(false);
      outcome.kind = SendOutcome::Kind::NotSent;
      return outcome;
    }
  }
  DropHungUpPort();
  outcome.kind = SendOutcome::Kind::HungUp;
  return outcome;
}

void Transport::WaitWithoutPort(std::uint32_t start, std::int32_t time_limit_ms,
                                const std::function<void()>& before_read) {
  while (true) {
    const std::int64_t left = time_limit_ms - static_cast<std::int64_t>(clock_.TickCount() - start);
    if (left <= 0) return;
    if (!before_read) {
      clock_.SleepFor(std::chrono::milliseconds(left));
      continue;
    }
    before_read();
    clock_.SleepFor(std::min<std::chrono::milliseconds>(kWithoutPortStep, std::chrono::milliseconds(left)));
  }
}

ReplyOutcome Transport::ReceiveReply(std::span<const Byte> request, std::span<Byte> reply, const ReplyWait& wait) {
  for (std::size_t i = 0; i < std::min<std::size_t>(2, reply.size()); ++i) reply[i] = 0;
  ReplyOutcome outcome;
  std::size_t& count = outcome.count;
  const std::size_t expected = wait.expected;
  // With an echoing adapter: how much of the request has come back so far.
  std::size_t echoed = 0;
  bool echo_awaited = wait.adapter_echo && !request.empty();
  const auto is_request_prefix = [&] {
    return count < request.size() && count < reply.size() &&
           std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count), request.begin());
  };
  const std::uint32_t start = clock_.TickCount();
  while (true) {
    const std::uint32_t elapsed = clock_.TickCount() - start;  // wraps correctly
    if (static_cast<std::int64_t>(elapsed) >= wait.time_limit_ms) break;
    if (count >= expected && (wait.adapter_echo || !is_request_prefix())) break;
    if (!PortHandle) {
      // Nothing can come: rather than asking again and again, the rest of
      // the time passes, or the wait ends.
      if (wait.wait_out_without_port) WaitWithoutPort(start, wait.time_limit_ms, wait.before_read);
      break;
    }
    if (wait.before_read) wait.before_read();
    std::size_t got = PortHandle->Read(std::span<Byte>(IoBuffer.data(), kReadChunk));
    if (PortHandle->HungUp()) {
      DropHungUpPort();
      outcome.hung_up = true;
    }
    got = std::min(got, kReadChunk);
    std::size_t first = 0;
    if (echo_awaited) {
      while (first < got && echoed < request.size() && IoBuffer[first] == request[echoed]) ++first, ++echoed;
      if (echoed == request.size()) {
        echo_awaited = false;
      } else if (first < got) {
        // Not the echo after all: what matched so far belongs to the reply.
        echo_awaited = false;
        const std::size_t kept = std::min(echoed, reply.size() - count);
        std::copy_n(request.begin(), kept, reply.begin() + static_cast<std::ptrdiff_t>(count));
        count += kept;
      } else {
        continue;
      }
    }
    // Bytes beyond the caller's array are dropped and not counted: the trace
    // and the validation then see exactly what was kept.
    const std::size_t kept = std::min(got - first, reply.size() - count);
    std::copy_n(IoBuffer.begin() + static_cast<std::ptrdiff_t>(first), kept,
                reply.begin() + static_cast<std::ptrdiff_t>(count));
    count += kept;
    if (ReplyComplete(count, reply)) break;
    if (count == reply.size()) break;
  }
  return outcome;
}

}  // namespace vuvi::link
