/*
 * Turns the public terminal operations into command exchanges on one link. An operation that sends
 * first builds a Call, which holds the core until it returns or gives a refusal; the commands then
 * run, and the result is read from the exchange watch, which has seen their replies. Operations
 * share two facts about the screen: the picture it is known to show, and whether the graphics
 * cursor was left away from 0, 0. Whatever changes the screen must keep both true, or a later Show
 * or Update draws wrongly. Range checks come before the Call, so a bad argument is reported
 * without touching the port.
 */
#include "kwelo/terminal.h"

#include <cerrno>

#include "commands/picture.h"
#include "commands/windows1252.h"
#include "library/terminal_core.h"

namespace kwelo {

// Derives from TerminalCore so that state_.get() can be passed wherever a core is expected. In a
// moved-from Terminal it is null, which Call answers with NotOpen.
struct Terminal::State : detail::TerminalCore {};

namespace {

using detail::Call;
using detail::TerminalCore;

Result OutOfRange(const char* name, int value, int lo, int hi) {
  return Result::InvalidArgument(std::string(name) + ": must be from " + std::to_string(lo) + " to " +
                                 std::to_string(hi) + ", not " + std::to_string(value));
}

std::optional<Result> CheckCursor(int x, int y) {
  if (x < 0 || x > kMaxCursorX) return OutOfRange("x", x, 0, kMaxCursorX);
  if (y < 0 || y > kMaxCursorY) return OutOfRange("y", y, 0, kMaxCursorY);
  return std::nullopt;
}

// An upload's progress as the commands report it, turned into the caller's
// callback and the stop at the first failure.
class UploadWatch final : public vuvi::commands::UploadProgress {
 public:
  UploadWatch(const TerminalCore& core, const ShowOptions& options) : core_(core), options_(options) {}

  void SetPosition(int) override {}
  bool StopRequested() const override { return stop_; }
  // With keep_going a refused chunk still reaches the progress callback; without it the upload
  // stops and the callback is not asked. Only a false from the callback counts as a stop by the
  // caller.
  void ChunkDone(bool accepted, int sent_bytes, int total_bytes) override {
    // Nothing can go out to a device that is gone, keep going or not.
    if (core_.watch.DeviceGone() || (!accepted && !options_.keep_going)) {
      stop_ = true;
      return;
    }
    if (options_.progress && !options_.progress(sent_bytes, total_bytes)) {
      stop_ = true;
      stopped_ = true;
    }
  }
  bool Stopped() const { return stopped_; }

 private:
  const TerminalCore& core_;
  const ShowOptions& options_;
  bool stop_ = false;
  bool stopped_ = false;  // by the caller
};

UploadReport Report(const TerminalCore& core, const UploadWatch& progress, bool whole) {
  UploadReport report;
  report.result = core.watch.CallResult();
  // A failed exchange outranks the caller's stop: Stopped is reported only if no exchange of the
  // call failed.
  if (report.result.ok() && progress.Stopped()) report.result = Result::Stopped();
  report.exchanges = core.watch.Exchanges();
  report.failed = core.watch.Failed();
  report.whole = whole;
  return report;
}

// One command of one exchange, and its effect on what the LCD is known to show.
template <typename Send>
Result Single(TerminalCore* core, Send&& send) {
  // Holds the core until this function returns, so the result is read before another thread's call
  // can reset the counts. On a refusal send never runs, and what is known of the screen stays as
  // it was.
  Call call(core);
  if (call.Refusal()) return *call.Refusal();
  send(call.Core());
  return call.Core().watch.CallResult();
}

}  // namespace

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it.
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
Terminal::~Terminal() = default;

// The State stays local until the port is open. On failure it is destroyed on return,
// result.terminal stays empty and result.error says why.
OpenResult Terminal::Open(const std::string& device_path, const OpenOptions& options) {
  auto state = std::make_unique<State>();
  state->path = device_path;
  state->options = options;
  state->link.SetKeyedLinePriority(options.realtime_priority);
  // A library's caller keeps its processor: asleep until just before RTS is released.
  state->link.SetTurnaroundWait(vuvi::link::TurnaroundWait::SleepThenSpin);
  state->link.SetAdapterEcho(options.echo);
  OpenResult result;
  // The system would open the path only up to the NUL: another device.
  if (device_path.find('\0') != std::string::npos) {
    result.error.error = EINVAL;
    result.error.message = vuvi::link::DescribeOpenFailure(device_path.substr(0, device_path.find('\0')), EINVAL);
    return result;
  }
  if (state->link.OpenPath(device_path) != 0) {
    result.error = detail::OpenErrorOf(state->link);
    return result;
  }
  result.terminal.emplace(Terminal(std::move(state)));
  return result;
}

const std::string& Terminal::DevicePath() const {
  // Static, so that a reference can still be returned when a moved-from Terminal has no state.
  static const std::string kNone;
  return state_ ? state_->path : kNone;
}

const OpenOptions& Terminal::Options() const {
  static const OpenOptions kNone;
  return state_ ? state_->options : kNone;
}

bool Terminal::IsOpen() const {
  // A hang-up does not set closed, so this stays true after one, and the next call that needs the
  // port tries to open the path again.
  return state_ && !state_->closed.load();
}

void Terminal::Close() {
  if (!state_) return;
  // The flag goes up before HonourClose tries to take the core. If a call on another thread holds
  // it, this returns without waiting, and the end of that call sees the flag and closes the port.
  state_->close_pending = true;
  detail::HonourClose(*state_);
}

bool Terminal::CheckConnection() {
  Call call(state_.get(), Call::Needs::Nothing);
  // Without a state, with the core in use or after a close, nothing is checked. True therefore
  // means that no hang-up was found, not that the port is open.
  if (call.Refusal() || call.Core().closed.load()) return true;
  // A port let go earlier and not opened again is still gone.
  return !call.Core().link.CheckHangUp();
}

Result Terminal::SetObserver(ExchangeObserver observer) {
  // Takes the core without needing an open port, so the observer is not replaced while another
  // thread's exchange may be calling it; during a call this gives Busy.
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  call.Core().watch.SetObserver(std::move(observer));
  return Result::Accepted();
}

Result Terminal::SetIdleHook(IdleHook hook) {
  Call call(state_.get(), Call::Needs::Nothing);
  if (call.Refusal()) return *call.Refusal();
  call.Core().watch.SetIdleHook(std::move(hook));
  return Result::Accepted();
}

Result Terminal::Reset() {
  return Single(state_.get(), [](TerminalCore& core) {
    core.commands.CmdReset();
    // Forgotten whatever the reply: a reset whose answer was lost may still have taken effect.
    core.shown.Forget();
    core.cursor_away = false;
  });
}

Result Terminal::Clear() {
  return Single(state_.get(), [](TerminalCore& core) {
    // An accepted CLS leaves a blank image: the next picture needs only its black bytes.
    if (core.commands.CmdClearScreen() == 0) {
      core.shown.Remember(DisplayImage{});
    } else {
      // After a refused or unanswered CLS the screen may be either old or blank, so no picture may
      // serve as the base of an update.
      core.shown.Forget();
    }
    core.cursor_away = false;
  });
}

Result Terminal::SetVideo(bool inverse) {
  return Single(state_.get(), [inverse](TerminalCore& core) {
    core.commands.CmdSetDisplayMode(inverse ? vuvi::commands::kInverseVideo : vuvi::commands::kNormalVideo);
  });
}

Result Terminal::SetCursorStyle(CursorStyle style) {
  // A style cast from a number may match no enumerator, so it is checked before it goes out as a
  // byte.
  if (style != CursorStyle::Off && style != CursorStyle::Underline && style != CursorStyle::Blink) {
    return Result::InvalidArgument("style: must be Off, Underline or Blink, not " +
                                   std::to_string(static_cast<int>(style)));
  }
  return Single(state_.get(), [style](TerminalCore& core) {
    core.commands.CmdSetCursorMode(static_cast<std::uint8_t>(style));
  });
}

Result Terminal::SetTextCursor(int x, int y) {
  // Checked while still an int: cast to a byte, 256 would become 0 and pass for a valid position.
  if (auto bad = CheckCursor(x, y)) return *bad;
  return Single(state_.get(), [x, y](TerminalCore& core) {
    core.commands.CmdSetTextCursor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
  });
}

Result Terminal::SetGraphicsCursor(int x, int y) {
  if (auto bad = CheckCursor(x, y)) return *bad;
  return Single(state_.get(), [x, y](TerminalCore& core) {
    core.commands.CmdSetGraphicCursor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    // The cursor is now where the caller wants it, so a Show without home draws from there and
    // does not move it to 0, 0 first.
    core.cursor_away = false;
  });
}

PrintReport Terminal::Print(std::string_view utf8_text) {
  PrintReport report;
  // Encoding comes before the Call, so replaced and cut_bytes are filled in even when the call is
  // refused; sent then stays empty.
  const std::string bytes = vuvi::commands::Utf8ToWindows1252(utf8_text);
  report.replaced = vuvi::commands::FindUnencodable(utf8_text);
  // Compared first because the sizes are unsigned and a shorter text would wrap. Three bytes over
  // the limit give 3.
  report.cut_bytes = bytes.size() > kMaxTextBytes ? bytes.size() - kMaxTextBytes : 0;
  Call call(state_.get());
  if (call.Refusal()) {
    report.result = *call.Refusal();
    return report;
  }
  TerminalCore& core = call.Core();
  report.sent = bytes.substr(0, kMaxTextBytes);
  core.commands.CmdPrintString(utf8_text);
  core.shown.Forget();
  report.result = core.watch.CallResult();
  return report;
}

Result Terminal::WriteGraphics(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxGraphicsBytes) {
    return Result::InvalidArgument("bytes: must be 1 to " + std::to_string(kMaxGraphicsBytes) + " bytes, not " +
                                   std::to_string(bytes.size()));
  }
  return Single(state_.get(), [bytes](TerminalCore& core) {
    core.commands.CmdWriteGraphics(bytes, static_cast<std::int16_t>(bytes.size()));
    core.shown.Forget();
  });
}

KeysReport Terminal::ReadKeys() {
  KeysReport report;
  report.result = Single(state_.get(), [&report](TerminalCore& core) { core.commands.CmdReadKeyBuffer(report.keys); });
  // Whatever a failed read left in keys is dropped, so keys come only with an accepted result.
  if (!report.result.ok()) report.keys = {};
  return report;
}

UploadReport Terminal::Show(const DisplayImage& image, const ShowOptions& options) {
  Call call(state_.get());
  if (call.Refusal()) return UploadReport{*call.Refusal(), 0, 0, true};
  TerminalCore& core = call.Core();
  UploadWatch progress(core, options);
  // Forgotten before the first exchange, since an upload that ends early leaves a mix of the old
  // and new pictures. Only a complete one is remembered below.
  core.shown.Forget();
  // Without home, a cursor command goes first only where an update's runs
  // moved the cursor: the upload would land shifted otherwise.
  if (options.home || core.cursor_away) {
    // If the cursor can't be set, no chunk is sent, as the picture could land in the wrong place.
    if (core.commands.CmdSetGraphicCursor(0, 0) != 0) return Report(core, progress, true);
  }
  core.cursor_away = false;
  const vuvi::commands::UploadOutcome upload = vuvi::commands::UploadDisplayImage(core.commands, image, progress);
  // Both tests are needed: a stopped upload can be short without a failed chunk, and with
  // keep_going all chunks can be sent although some failed.
  if (upload.failed_chunks == 0 && upload.chunks_sent == kUploadChunks) core.shown.Remember(image);
  return Report(core, progress, true);
}

UploadReport Terminal::Update(const DisplayImage& image, const ShowOptions& options) {
  Call call(state_.get());
  if (call.Refusal()) return UploadReport{*call.Refusal(), 0, 0, true};
  TerminalCore& core = call.Core();
  UploadWatch progress(core, options);
  const vuvi::commands::UpdateOutcome outcome = core.shown.Update(core.commands, image, progress);
  // Without exchanges the cursor has not moved and the flag keeps its value. Otherwise only a
  // whole upload that was not stopped counts as leaving it at 0, 0; after separate runs or a stop
  // the next Show sets it first.
  if (outcome.exchanges > 0) core.cursor_away = !outcome.whole || outcome.stopped;
  return Report(core, progress, outcome.whole);
}

std::optional<DisplayImage> Terminal::Shown() const {
  Call call(state_.get(), Call::Needs::Nothing);
  // An empty answer can also mean Busy, so it does not prove that the screen is unknown.
  if (call.Refusal()) return std::nullopt;
  return call.Core().shown.Shown();
}

TextReport Terminal::ShowText(std::string_view utf8_text, int first_row, bool clear) {
  TextReport report;
  if (first_row < 0 || first_row > kMaxCursorY) {
    report.result = OutOfRange("first_row", first_row, 0, kMaxCursorY);
    return report;
  }
  // Padding stands in for clearing: without a CLS, the spaces overwrite what was left in the rows
  // written. After a CLS the rest of a row is blank already.
  report.layout = LayOutText(utf8_text, first_row, !clear);
  report.replaced = vuvi::commands::FindUnencodable(utf8_text);
  report.result = Single(state_.get(), [&report, clear](TerminalCore& core) {
    // Forgotten first, so each early return below also leaves the picture unknown.
    core.shown.Forget();
    // A plain return is enough on failure: the watch has recorded it and Single reports it. The
    // rows that follow are not sent.
    if (clear && core.commands.CmdClearScreen() != 0) return;
    for (const TextRow& row : report.layout.rows) {
      if (core.commands.CmdSetTextCursor(0, static_cast<std::uint8_t>(row.row)) != 0) return;
      if (core.commands.CmdPrintString(row.text) != 0) return;
    }
  });
  return report;
}

}  // namespace kwelo
