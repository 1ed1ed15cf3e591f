#include "link/exchange.h"

#include <algorithm>
#include <cctype>
#include <charconv>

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

std::string PortDeviceName(std::int16_t port_number) {
  switch (port_number) {
    case 2: return "COM2";
    case 3: return "com3";
    case 4: return "com4";
    default: return "com1";
  }
}

std::string DevicePathForName(const std::string& name) {
  if (name.size() > 3) {
    std::string prefix = name.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    unsigned number = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (prefix == "com" && error == std::errc{} && end == last && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return name;
}

Link::Link(SerialSystem& serial, Clock& clock, LinkHost& host) : serial_(serial), clock_(clock), host_(host) {}

void Link::SetDeviceOverride(std::string device_path) {
  device_override_ = std::move(device_path);
}

std::string Link::DevicePathFor(std::int16_t port_number) const {
  return device_override_.empty() ? DevicePathForName(PortDeviceName(port_number)) : device_override_;
}

std::int32_t Link::OpenPort(std::int16_t port_number) {
  PortHandle.reset();
  const std::string path = DevicePathFor(port_number);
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
  PortHandle = std::move(opened.port);
  last_open_error_.clear();
  last_open_errno_ = 0;
  PortHandle->SetTimeouts(kTimeouts);
  PortHandle->SetLineSettings(LineSettings{});
  PortHandle->SetTxEmptyEventMask();
  PortHandle->Escape(ModemLine::ClearDtr);
  return 0;
}

void Link::SendFrame(std::span<const Byte> frame, std::int16_t n) {
  // A count that does not fit the caller's array or the transfer buffer is
  // cut to what does, rather than reading or writing past either.
  const std::size_t count = std::min(
      {static_cast<std::size_t>(std::max<std::int16_t>(n, 0)), static_cast<std::size_t>(kMaxFrameCount), frame.size()});
  std::copy_n(frame.begin(), count, IoBuffer.begin());
  IoBuffer[count] = CheckByte(IoBuffer, count);
  const std::span<const Byte> wire(IoBuffer.data(), count + 1);
  host_.ShowSendTrace(ByteTrace(wire.size(), wire));
  host_.ShowWaiting();

  SerialPort* port = PortHandle.get();
  if (port) {
    port->Escape(ModemLine::SetRts);
    port->Purge(Queue::Output);
    port->Purge(Queue::Input);
    port->Write(wire);
    port->WaitTxEmpty();
  }
  // Turnaround: hold RTS for n + 2 character times after the last bit, so the
  // terminal sees the bus released only once it can answer. Spinning, since
  // a sleep overshoots by more than a character time.
  const double frequency = static_cast<double>(clock_.CounterFrequency());
  const double ticks = frequency * (static_cast<double>(count) + 2.0) / kTurnaroundCharsPerSecond;
  const std::int64_t t0 = clock_.Counter();
  while (static_cast<double>(clock_.Counter() - t0) < ticks) {
  }
  if (port) port->Escape(ModemLine::ClearRts);
}

std::int16_t Link::ReceiveReply(std::int16_t expected, std::int32_t time_limit_ms, std::span<Byte> reply) {
  for (std::size_t i = 0; i < std::min<std::size_t>(2, reply.size()); ++i) reply[i] = 0;
  std::size_t count = 0;
  const std::uint32_t start = clock_.TickCount();
  while (true) {
    const std::uint32_t elapsed = clock_.TickCount() - start;  // wraps correctly
    if (static_cast<std::int64_t>(elapsed) >= time_limit_ms) break;
    if (static_cast<std::int64_t>(count) >= expected) break;

    // A handler run from here may run a whole exchange of its own on the
    // same port and buffer; nothing of ours lives in IoBuffer across the call.
    host_.ProcessMessages();
    std::size_t got = PortHandle ? PortHandle->Read(std::span<Byte>(IoBuffer.data(), kReadChunk)) : 0;
    got = std::min(got, kReadChunk);
    // Bytes beyond the caller's array are dropped and not counted: the trace
    // and the validation then see exactly what was kept.
    const std::size_t kept = std::min(got, reply.size() - count);
    std::copy_n(IoBuffer.begin(), kept, reply.begin() + static_cast<std::ptrdiff_t>(count));
    count += kept;
    if (ReplyComplete(count, reply)) break;
    if (count == reply.size()) break;
  }
  host_.ShowReceiveTrace(ByteTrace(count, reply));
  count = std::min(count, kReadChunk);
  last_result_ = ReplyResult(reply, count);
  return last_result_;
}

}  // namespace vuvi::link
