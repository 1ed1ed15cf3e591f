// One exchange with the terminal: a request frame out with RTS keyed and a
// timed turnaround, then the reply collected under a time limit while the
// idle hook keeps the caller's window alive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kwelo/limits.h"
#include "link/clock.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "link/turnaround.h"

namespace vuvi::link {

inline constexpr char kWaitingText[] = "Warte auf Antwort";
inline constexpr std::int32_t kReplyTimeLimitMs = kwelo::kReplyTimeLimitMs;
inline constexpr std::size_t kReadChunk = 200;
inline constexpr double kTurnaroundCharsPerSecond = 873.0;

// What an exchange shows as it goes: the frame sent, then the reply.
class ExchangeObserver {
 public:
  virtual ~ExchangeObserver() = default;
  // The frame as it goes out, check byte included; its reply is awaited next.
  virtual void FrameSent(std::span<const Byte> wire) = 0;
  // The bytes collected for the reply (whole or not) and the result code.
  virtual void ReplyReceived(std::span<const Byte> reply, std::int16_t result) = 0;
  // The open port hung up (an adapter unplugged, the far end of a pty
  // closed) and has been closed. The path as opened, with its stable
  // /dev/serial/by-id/ name where it had one.
  virtual void DeviceGone(const std::string& /*device_path*/) {}
};

// What runs while a reply is awaited. Anything run from ProcessMessages or
// WaitForMessages may start an exchange of its own.
class IdleHook {
 public:
  virtual ~IdleHook() = default;
  virtual void ProcessMessages() = 0;
  // While nothing can come from the line (no port): handles window messages
  // as they arrive, returning after some were handled or after max_ms,
  // without using the processor in between. Without a window there is
  // nothing to wait for, and the default just lets the time pass.
  virtual void WaitForMessages(std::uint32_t max_ms);
};

// Both on one object, for a front end that shows an exchange as the two
// trace captions of the status panel.
class LinkHost : public ExchangeObserver, public IdleHook {
 public:
  virtual void ShowSendTrace(const std::string& trace) = 0;
  virtual void ShowWaiting() = 0;  // the receive caption reads kWaitingText
  virtual void ShowReceiveTrace(const std::string& trace) = 0;
  virtual void ShowDeviceGone(const std::string& /*device_path*/) {}

  void FrameSent(std::span<const Byte> wire) final;
  void ReplyReceived(std::span<const Byte> reply, std::int16_t result) final;
  void DeviceGone(const std::string& device_path) final { ShowDeviceGone(device_path); }
};

// The device path of a port number: the naming of the front end that
// numbers its ports.
using PortNamer = std::function<std::string(std::int16_t port_number)>;

class Link {
 public:
  Link(SerialSystem& serial, Clock& clock, ExchangeObserver& observer, IdleHook& idle);
  Link(SerialSystem& serial, Clock& clock, LinkHost& host) : Link(serial, clock, host, host) {}

  // How OpenPort names a port number; without one, only the override names it.
  void SetPortNamer(PortNamer namer) { namer_ = std::move(namer); }
  // An explicit device path replaces what the port number would map to.
  void SetDeviceOverride(std::string device_path);
  std::string DevicePathFor(std::int16_t port_number) const;

  // 0 when the port opened and its queues were set, -1 otherwise.
  std::int32_t OpenPort(std::int16_t port_number);
  // The same for a device path.
  std::int32_t OpenPath(const std::string& device_path);
  // n bytes of frame (length byte first) go out with their check byte added.
  void SendFrame(std::span<const Byte> frame, std::int16_t n);
  // Collects the reply into reply (never past its end) and returns the result code.
  std::int16_t ReceiveReply(std::int16_t expected, std::int32_t time_limit_ms, std::span<Byte> reply);

  // Before each exchange, a port that is not open (it hung up, or could not
  // be opened) is opened again from the same path, quietly. Not a device
  // that refused the line settings: each open would pulse its modem lines.
  // Off by default.
  void SetReopenBeforeExchange(bool reopen) { reopen_ = reopen; }
  // How the turnaround passes: a spin (the default), or asleep until
  // shortly before RTS is released.
  void SetTurnaroundWait(TurnaroundWait how) { turnaround_wait_ = how; }
  // The adapter hands back every byte it sends (an RS-485 adapter whose
  // receiver stays on): the exact request is dropped from the front of each
  // reply. Without it, a reply that begins with the request is invalid
  // (LastReplyWasEcho). Off by default.
  void SetAdapterEcho(bool echo) { adapter_echo_ = echo; }
  // Releases the port now (RTS low, the lock given up).
  void ClosePort() { PortHandle.reset(); }
  // Whether the keyed stretch of each frame runs at real-time priority
  // where the system allows it (see keyed_line_priority.h). On by default.
  void SetKeyedLinePriority(bool raise) { raise_priority_ = raise; }

  bool IsOpen() const { return PortHandle != nullptr; }
  // Between exchanges: an open port that has hung up is closed at once (so
  // a replugged adapter gets its old name back), told to the observer as
  // during an exchange. True when the port is gone now.
  bool CheckHangUp();
  // The port hung up and has not been opened again since.
  bool DeviceGone() const { return device_gone_; }
  // Why the last OpenPort failed, for a line on stderr; empty after success.
  const std::string& LastOpenError() const { return last_open_error_; }
  int LastOpenErrno() const { return last_open_errno_; }
  // The last OpenPort found a device that does not take the line settings.
  bool SettingsRefused() const { return settings_refused_; }
  // The most recent reply began with its request byte for byte, with no
  // echo expected: it failed as an invalid frame.
  bool LastReplyWasEcho() const { return last_reply_echo_; }
  // The unreduced result code of the most recent ReceiveReply.
  std::int16_t LastResult() const { return last_result_; }

 private:
  SerialSystem& serial_;
  Clock& clock_;
  ExchangeObserver& observer_;
  IdleHook& idle_;
  PortNamer namer_;
  std::string device_override_;
  std::string last_open_error_;
  int last_open_errno_ = 0;
  std::int16_t last_result_ = kResultNoReply;
  bool reopen_ = false;
  bool adapter_echo_ = false;
  bool last_reply_echo_ = false;
  bool raise_priority_ = true;
  TurnaroundWait turnaround_wait_ = TurnaroundWait::Spin;
  std::optional<std::string> last_path_;  // of the last OpenPort
  std::string port_path_;                         // of the open port
  std::string port_shown_name_;                   // the same with its stable name, for messages
  bool device_gone_ = false;
  bool settings_refused_ = false;  // by the device the last OpenPort found

  void DropHungUpPort();

  std::unique_ptr<SerialPort> PortHandle;
  std::array<Byte, 202> IoBuffer{};
  // The last frame sent, for telling its echo: IoBuffer is reused by the reply.
  std::array<Byte, 202> sent_{};
  std::size_t sent_count_ = 0;
};

}  // namespace vuvi::link
