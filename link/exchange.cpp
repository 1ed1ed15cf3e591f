#include "link/exchange.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "link/keyed_line_priority.h"
#include "link/serial_ports.h"

namespace vuvi::link {

namespace {

constexpr std::size_t kQueueSize = 200;
// The largest n whose frame and check byte still fit the transfer buffer.
constexpr std::int16_t kMaxFrameCount = 201;

constexpr CommTimeouts kTimeouts{
    .read_interval_ms = 4,
    .read_multiplier_ms = 1,
    .read_constant_ms = 10,
    .write_multiplier_ms = 10,
    .write_constant_ms = 100,
};

}  // namespace

void IdleHook::WaitForMessages(std::uint32_t max_ms) {
  ProcessMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
}

void LinkHost::FrameSent(std::span<const Byte> wire) {
  ShowSendTrace(ByteTrace(wire.size(), wire));
  ShowWaiting();
}

void LinkHost::ReplyReceived(std::span<const Byte> reply, std::int16_t /*result*/) {
  ShowReceiveTrace(ByteTrace(reply.size(), reply));
}

Link::Link(SerialSystem& serial, Clock& clock, ExchangeObserver& observer, IdleHook& idle)
    : serial_(serial), clock_(clock), observer_(observer), idle_(idle) {}

void Link::SetDeviceOverride(std::string device_path) {
  device_override_ = std::move(device_path);
}

std::string Link::DevicePathFor(std::int16_t port_number) const {
  if (!device_override_.empty()) return device_override_;
  return namer_ ? namer_(port_number) : std::string();
}

std::int32_t Link::OpenPort(std::int16_t port_number) {
  return OpenPath(DevicePathFor(port_number));
}

std::int32_t Link::OpenPath(const std::string& path) {
  PortHandle.reset();
  last_path_ = path;
  settings_refused_ = false;
  OpenResult opened = serial_.Open(path);
  if (!opened.port) {
    last_open_error_ = opened.message.empty() ? "cannot open " + path : opened.message;
    last_open_errno_ = opened.error;
    return -1;
  }
  // A port whose queues cannot be set is closed again at once rather than
  // held unused for the rest of the run.
  if (!opened.port->SetupQueues(kQueueSize, kQueueSize)) {
    last_open_error_ = "cannot set up the queues of " + path;
    last_open_errno_ = 0;
    return -1;
  }
  opened.port->SetTimeouts(kTimeouts);
  // A device that puts something else on the line than the terminal
  // expects would fail every reply's check; better to say so now.
  std::string refused;
  if (!opened.port->SetLineSettings(LineSettings{}, refused)) {
    last_open_error_ =
        "cannot open " + path + ": the device does not take 9600 baud 8E1 raw (refused: " + refused + ")";
    last_open_errno_ = EINVAL;
    settings_refused_ = true;
    return -1;
  }
  PortHandle = std::move(opened.port);
  port_path_ = path;
  // Taken now: once the device is gone, so is its stable name.
  port_shown_name_ = WithStableName(path);
  device_gone_ = false;
  last_open_error_.clear();
  last_open_errno_ = 0;
  PortHandle->SetTxEmptyEventMask();
  PortHandle->Escape(ModemLine::ClearDtr);
  return 0;
}

void Link::DropHungUpPort() {
  PortHandle.reset();
  device_gone_ = true;
  observer_.DeviceGone(port_shown_name_);
}

bool Link::CheckHangUp() {
  if (PortHandle && PortHandle->CheckHangUp()) DropHungUpPort();
  return device_gone_ && !PortHandle;
}

void Link::SendFrame(std::span<const Byte> frame, std::int16_t n) {
  if (!PortHandle && reopen_ && last_path_ && !settings_refused_) OpenPath(*last_path_);
  // A count that does not fit the caller's array or the transfer buffer is
  // cut to what does, rather than reading or writing past either.
  const std::size_t count = std::min(
      {static_cast<std::size_t>(std::max<std::int16_t>(n, 0)), static_cast<std::size_t>(kMaxFrameCount), frame.size()});
  std::copy_n(frame.begin(), count, IoBuffer.begin());
  IoBuffer[count] = CheckByte(IoBuffer, count);
  const std::span<const Byte> wire(IoBuffer.data(), count + 1);
  std::copy(wire.begin(), wire.end(), sent_.begin());
  sent_count_ = wire.size();
  observer_.FrameSent(wire);

  // Turnaround: RTS stays keyed for n + 2 character times after the last
  // stop bit, so the terminal sees the bus released only once it can answer.
  const double characters = static_cast<double>(count) + 2.0;
  if (SerialPort* port = PortHandle.get()) {
    const KeyedLinePriority priority(raise_priority_);
    port->Escape(ModemLine::SetRts);
    port->Purge(Queue::Output);
    port->Purge(Queue::Input);
    port->Write(wire);
    const std::optional<std::int64_t> sent = port->WaitTxEmpty();
    if (sent && !port->HungUp()) {
      const double ticks = static_cast<double>(clock_.CounterFrequency()) * characters / kTurnaroundCharsPerSecond;
      WaitForRelease(clock_, *sent + static_cast<std::int64_t>(std::ceil(ticks)), turnaround_wait_);
      port->Escape(ModemLine::ClearRts);
    } else if (!port->HungUp()) {
      // The frame did not leave within the write time-out: what is left of
      // it is thrown away and the bus released, rather than held for ever.
      port->Purge(Queue::Output);
      port->Escape(ModemLine::ClearRts);
    }
    if (!port->HungUp()) return;
    DropHungUpPort();
  }
  // Without a port nothing is keyed; the turnaround's time still passes,
  // asleep.
  clock_.SleepFor(std::chrono::nanoseconds(static_cast<std::int64_t>(characters / kTurnaroundCharsPerSecond * 1e9)));
}

std::int16_t Link::ReceiveReply(std::int16_t expected, std::int32_t time_limit_ms, std::span<Byte> reply) {
  for (std::size_t i = 0; i < std::min<std::size_t>(2, reply.size()); ++i) reply[i] = 0;
  std::size_t count = 0;
  // A handler run from the idle hook may send a frame of its own: the
  // request this reply answers is kept here.
  const std::array<Byte, 202> request = sent_;
  const std::size_t request_size = sent_count_;
  // With an echoing adapter: how much of the request has come back so far.
  std::size_t echoed = 0;
  bool echo_awaited = adapter_echo_ && request_size > 0;
  const auto is_request_prefix = [&] {
    return count < request_size && count < reply.size() &&
           std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count), request.begin());
  };
  const std::uint32_t start = clock_.TickCount();
  while (true) {
    const std::uint32_t elapsed = clock_.TickCount() - start;  // wraps correctly
    if (static_cast<std::int64_t>(elapsed) >= time_limit_ms) break;
    // Without an echo expected, what may be the request coming back is
    // collected whole, to be told from a reply.
    if (static_cast<std::int64_t>(count) >= expected && (adapter_echo_ || !is_request_prefix())) break;

    // A handler run from here may run a whole exchange of its own on the
    // same port and buffer; nothing of ours lives in IoBuffer across the
    // call, and the port may be another one (or none) afterwards.
    std::size_t got = 0;
    if (PortHandle) {
      idle_.ProcessMessages();
      if (PortHandle) {
        got = PortHandle->Read(std::span<Byte>(IoBuffer.data(), kReadChunk));
        if (PortHandle->HungUp()) DropHungUpPort();
      }
    } else {
      // Nothing can come: rather than asking again and again, wait for
      // window messages until the time limit.
      idle_.WaitForMessages(static_cast<std::uint32_t>(time_limit_ms - static_cast<std::int64_t>(elapsed)));
    }
    got = std::min(got, kReadChunk);
    std::size_t first = 0;
    if (echo_awaited) {
      while (first < got && echoed < request_size && IoBuffer[first] == request[echoed]) ++first, ++echoed;
      if (echoed == request_size) {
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
  const std::span<const Byte> received = reply.first(std::min(count, reply.size()));
  count = std::min(count, kReadChunk);
  last_result_ = ReplyResult(reply, count);
  last_reply_echo_ = !adapter_echo_ && request_size > 0 && count >= request_size &&
                     std::equal(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(request_size), reply.begin());
  // Even a request sent back whole passes the frame check, its letter as status.
  if (last_reply_echo_) last_result_ = kResultBadCheck;
  observer_.ReplyReceived(received, last_result_);
  return last_result_;
}

}  // namespace vuvi::link
