/*
 * Carries out the public terminal calls on one port, letting only one run at a time. Arguments are
 * checked first where there are rules for them; then a Call claims the shared state through
 * in_use, has the line prepared if the port is needed, and gives access to the line. When the Call
 * ends it releases the state and carries out a close asked for meanwhile. Close() therefore only
 * marks the wish and tries at once, from whichever thread it comes. A Terminal that has been moved
 * from has no state, and its requests are refused as not open.
 */
#include "kwelo/terminal.h"

#include <cerrno>

#include "commands/windows1252.h"
#include "library/request_checks.h"
#include "library/terminal_state.h"
#include "link/posix_serial.h"

namespace kwelo {

// This machine's ports and clock, or a test's (the references then point
// at its own).
struct Terminal::State : detail::TerminalState {
  using detail::TerminalState::TerminalState;
};

namespace {

using vuvi::commands::Byte;
using detail::CheckCursor;

// Closes the port now, or (while a call runs) as soon as that call ends.
void HonourClose(detail::TerminalState& state) {
  // A Close() that came while the state was in use is done by whoever holds
  // it next, which may be the thread that asked.
  while (state.close_pending.load()) {
    // Someone else holds the state. Its holder looks at close_pending after letting go, so the
    // close can be left to it.
    if (state.in_use.exchange(true)) return;
    // The mark is taken back only while the state is held, so one request is served once. It may
    // already be gone if another thread closed the port after the loop looked.
    if (state.close_pending.exchange(false)) {
      state.line.Close();
      state.closed = true;
    }
    // The loop then looks again: a Close() that came after the mark was taken back, but before
    // this release, found the state in use and returned.
    state.in_use.store(false);
  }
}

// One call of the API: refused (Busy, NotOpen, OpenFailed) before anything
// is sent, or let through with the port open. Without port, only the state
// is held: the call sends nothing and needs no port.
class Call {
 public:
  enum class Needs { Port, Nothing };
  explicit Call(detail::TerminalState* state, Needs needs = Needs::Port) : state_(state) {
    if (!state_) {
      refusal_ = Result::NotOpen();
      return;
    }
    // Never waits: a second call gets Busy at once. That includes a call made from an observer or
    // hook on the same thread, where waiting would never end.
    if (state_->in_use.exchange(true, std::memory_order_acquire)) {
      refusal_ = Result::Busy();
      return;
    }
    // Set only once the state is claimed, so the destructor of a call refused as Busy does not
    // release a state that another call holds.
    holds_ = true;
    // Such a call is not refused on a closed terminal; a method that cares looks at closed itself,
    // as SwitchDevice does.
    if (needs == Needs::Nothing) return;
    // HonourClose sets closed only while it holds the state, so the answer cannot change before
    // this call ends.
    if (state_->closed.load()) {
      refusal_ = Result::NotOpen();
      return;
    }
    refusal_ = state_->line.Prepare();
  }
  ~Call() {
    if (!holds_) return;
    // Sequentially consistent, with the look at close_pending after it: a
    // Close() from another thread as this call ends is not missed.
    state_->in_use.store(false);
    // Must follow the release: HonourClose claims the state itself and would otherwise find it in
    // use and leave the close undone.
    HonourClose(*state_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const std::optional<Result>& Refusal() const { return refusal_; }
  vuvi::engine::Line& Line() { return state_->line; }
  detail::TerminalState& State() { return *state_; }

 private:
  // Borrowed from the Terminal, which must not be destroyed or assigned to while the call runs.
  detail::TerminalState* state_;
  bool holds_ = false;
  // Empty when the call was let through.
  std::optional<Result> refusal_;
};

// Runs send only if the call is let through. The state stays held until send has returned its
// result, so lambdas may capture the caller's variables by reference.
template <typename Send>
Result Single(detail::TerminalState* state, Send&& send) {
  Call call(state);
  if (call.Refusal()) return *call.Refusal();
  return send(call.Line());
}

// Made on first use and shared by the terminals opened through Terminal::Open. It lasts until the
// program ends, which suits the references their states hold.
vuvi::link::PosixSerialSystem& TheSerialPorts() {
  static vuvi::link::PosixSerialSystem serial;
  return serial;
}

vuvi::link::SystemClock& TheClock() {
  static vuvi::link::SystemClock clock;
  return clock;
}

}  // namespace

// Failure to open normally gives an error and no terminal. With without_device the error is still
// reported, but a terminal comes with it, and Prepare decides at each later call that needs the
// port.
OpenResult detail::TerminalAccess::Open(const std::string& device_path, const OpenOptions& options,
                                        vuvi::link::SerialSystem& serial, vuvi::link::Clock& clock) {
  OpenResult result;
  // The system would open the path only up to the NUL: another device.
  if (device_path.find('\0') != std::string::npos) {
    result.error.error = EINVAL;
    result.error.message = vuvi::link::DescribeOpenFailure(device_path.substr(0, device_path.find('\0')), EINVAL);
    return result;
  }
  auto state = std::make_unique<Terminal::State>(serial, clock, device_path, options);
  state->options = options;
  state->path = device_path;
  if (auto error = state->line.Open()) {
    result.error = *error;
    if (!options.without_device) return result;
  } else {
    result.opened = true;
  }
  result.terminal.emplace(Terminal(std::move(state)));
  return result;
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
// Defined here because State is complete only in this file, and destroying the unique_ptr needs
// the complete type.
Terminal::~Terminal() = default;

OpenResult Terminal::Open(const std::string& device_path, const OpenOptions& options) {
  return detail::TerminalAccess::Open(device_path, options, TheSerialPorts(), TheClock());
}

// The static empty string gives a moved-from Terminal something to refer to. Otherwise the
// reference points into the state: SwitchDevice changes what it reads, and it ends with the state.
const std::string& Terminal::DevicePath() const {
  static const std::string kNone;
  return state_ ? state_->path : kNone;
}

const OpenOptions& Terminal::Options() const {
  static const OpenOptions kNone;
  return state_ ? state_->options : kNone;
}

// Looks at the flag HonourClose sets, not at the port, so a close still waiting for a call to end
// reads as open.
bool Terminal::IsOpen() const {
  return state_ && !state_->closed.load();
}

void Terminal::Close() {
  if (!state_) return;
  // Marked before the attempt: if a call is running, this returns at once and that call finds the
  // mark when it ends.
  state_->close_pending = true;
  HonourClose(*state_);
}

bool Terminal::CheckConnection() {
  Call call(state_.get(), Call::Needs::Nothing);
  // A terminal that is busy, closed or without state gives true without the line being asked.
  if (call.Refusal() || call.State().closed.load()) return true;
  return call.Line().CheckConnection();
}

Result Terminal::SwitchDevice(const std::string& device_path) {
  if (auto bad = detail::CheckDevicePath(device_path)) return *bad;
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  if (call.State().closed.load()) return Result::NotOpen();
  const Result switched = call.Line().SwitchDevice(device_path);
  // The new path is kept even if the switch failed, so DevicePath() names the device last asked
  // for.
  call.State().path = device_path;
  return switched;
}

// The observer is replaced only while the state is held, so never in the middle of a running call;
// trying it then gives Busy.
Result Terminal::SetObserver(ExchangeObserver observer) {
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  call.Line().SetObserver(std::move(observer));
  return Result::Accepted();
}

Result Terminal::SetEvents(EventHandler events) {
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  call.Line().SetEvents(std::move(events));
  return Result::Accepted();
}

Result Terminal::SetIdleHook(IdleHook hook) {
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  call.Line().SetIdleHook(std::move(hook));
  return Result::Accepted();
}

Result Terminal::Reset() {
  return Single(state_.get(), [](vuvi::engine::Line& line) { return line.CmdReset(); });
}

Result Terminal::Clear() {
  return Single(state_.get(), [](vuvi::engine::Line& line) { return line.CmdClearScreen(); });
}

Result Terminal::SetVideo(bool inverse) {
  return Single(state_.get(), [inverse](vuvi::engine::Line& line) {
    return line.CmdSetDisplayMode(inverse ? vuvi::commands::kInverseVideo : vuvi::commands::kNormalVideo);
  });
}

Result Terminal::SetCursorStyle(CursorStyle style) {
  if (auto bad = detail::CheckCursorStyle(style)) return *bad;
  return Single(state_.get(),
                [style](vuvi::engine::Line& line) { return line.CmdSetCursorMode(static_cast<Byte>(style)); });
}

Result Terminal::SetTextCursor(int x, int y) {
  if (auto bad = CheckCursor(x, y)) return *bad;
  return Single(state_.get(), [x, y](vuvi::engine::Line& line) {
    return line.CmdSetTextCursor(static_cast<Byte>(x), static_cast<Byte>(y));
  });
}

Result Terminal::SetGraphicsCursor(int x, int y) {
  if (auto bad = CheckCursor(x, y)) return *bad;
  return Single(state_.get(), [x, y](vuvi::engine::Line& line) {
    return line.CmdSetGraphicCursor(static_cast<Byte>(x), static_cast<Byte>(y));
  });
}

// replaced and cut_bytes describe the text itself and are filled in even when the call is refused;
// sent stays at its default then.
PrintReport Terminal::Print(std::string_view utf8_text) {
  PrintReport report;
  const EncodedText encoded = EncodeText(utf8_text);
  report.replaced = encoded.replaced;
  // Counts encoded bytes, not UTF-8 ones. The comparison comes first because the sizes are
  // unsigned and a shorter text would wrap round to a huge number.
  report.cut_bytes = encoded.bytes.size() > kMaxTextBytes ? encoded.bytes.size() - kMaxTextBytes : 0;
  Call call(state_.get());
  if (call.Refusal()) {
    report.result = *call.Refusal();
    return report;
  }
  report.sent = encoded.bytes.substr(0, kMaxTextBytes);
  // The line gets the original text and not the encoded bytes, so its own encoding and cutting
  // must agree with what report.sent says.
  report.result = call.Line().CmdPrintString(utf8_text);
  return report;
}

Result Terminal::WriteGraphics(std::span<const std::uint8_t> bytes) {
  if (auto bad = detail::CheckGraphics(bytes)) return *bad;
  return Single(state_.get(), [bytes](vuvi::engine::Line& line) { return line.CmdWriteGraphics(bytes); });
}

KeysReport Terminal::ReadKeys() {
  KeysReport report;
  report.result = Single(state_.get(), [&report](vuvi::engine::Line& line) { return line.CmdReadKeyBuffer(report.keys); });
  // Whatever a failed read left in the keys is dropped, so they mean something only with an
  // accepted result.
  if (!report.result.ok()) report.keys = {};
  return report;
}

UploadReport Terminal::Show(const DisplayImage& image, const ShowOptions& options) {
  Call call(state_.get());
  if (call.Refusal()) return UploadReport{*call.Refusal(), 0, 0, true};
  return call.Line().Show(image, options);
}

UploadReport Terminal::Update(const DisplayImage& image, const ShowOptions& options) {
  Call call(state_.get());
  if (call.Refusal()) return UploadReport{*call.Refusal(), 0, 0, true};
  return call.Line().Update(image, options);
}

// Nothing is also the answer while another call runs, so it does not prove that the line knows of
// no image.
std::optional<DisplayImage> Terminal::Shown() const {
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return std::nullopt;
  return call.Line().Shown();
}

TextReport Terminal::ShowText(std::string_view utf8_text, int first_row, bool clear,
                              const std::function<bool()>& go_on) {
  TextReport report;
  if (auto bad = detail::CheckFirstRow(first_row)) {
    report.result = *bad;
    return report;
  }
  // The layout is made before the state is claimed, so the caller gets it even if the call is then
  // refused. The line draws this same layout, which keeps the report and the request in step.
  report.layout = LayOutText(utf8_text, first_row, !clear);
  report.replaced = EncodeText(utf8_text).replaced;
  report.result = Single(state_.get(), [&report, clear, &go_on](vuvi::engine::Line& line) {
    return line.ShowText(report.layout, clear, go_on);
  });
  return report;
}

}  // namespace kwelo
