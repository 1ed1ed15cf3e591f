#include "engine/line.h"

#include <cerrno>

#include "commands/windows1252.h"

namespace vuvi::engine {

using kwelo::Event;

kwelo::OpenError OpenErrorOf(const link::OpenOutcome& outcome) {
  kwelo::OpenError error;
  error.error = outcome.error;
  error.message = outcome.message;
  if (outcome.settings_refused) {
    error.kind = kwelo::OpenError::Kind::SettingsRefused;
  } else if (outcome.error == ENOTTY) {
    error.kind = kwelo::OpenError::Kind::NotASerialDevice;
  } else if (outcome.error == EBUSY) {
    error.kind = kwelo::OpenError::Kind::Locked;
  }
  return error;
}

Line::Line(link::SerialSystem& serial, link::Clock& clock, std::string device_path, const kwelo::OpenOptions& options)
    : path_(std::move(device_path)), options_(options), transport_(serial, clock) {
  transport_.SetKeyedLinePriority(options.realtime_priority);
  transport_.SetTurnaroundWait(options.turnaround == kwelo::Turnaround::Spin ? link::TurnaroundWait::Spin
                                                                             : link::TurnaroundWait::SleepThenSpin);
}

std::optional<kwelo::OpenError> Line::Open() {
  if (options_.open_check) {
    if (std::optional<kwelo::OpenError> refused = options_.open_check(path_)) {
      settings_refused_ = false;
      return refused;
    }
  }
  const link::OpenOutcome opened = transport_.Open(path_);
  settings_refused_ = opened.settings_refused;
  if (!opened.opened) return OpenErrorOf(opened);
  return std::nullopt;
}

Result Line::SwitchDevice(const std::string& device_path) {
  transport_.Close();
  path_ = device_path;
  gone_ = false;
  // Whatever is plugged in there, nothing is known of what it shows.
  shown_.reset();
  cursor_away_ = false;
  if (auto error = Open()) return Result::OpenFailed(*error);
  return Result::Accepted();
}

void Line::Emit(Event event) {
  if (events_) events_(event);
}

void Line::NoteGone() {
  gone_ = true;
  Event event;
  event.kind = Event::Kind::DeviceGone;
  event.device = transport_.ShownName();
  Emit(std::move(event));
}

void Line::Reopened() {
  // Whatever was plugged in now, nothing is known of what it shows.
  shown_.reset();
  cursor_away_ = false;
  if (!gone_) return;
  gone_ = false;
  Event event;
  event.kind = Event::Kind::Reopened;
  event.device = transport_.ShownName();
  Emit(std::move(event));
}

std::optional<Result> Line::Prepare() {
  if (options_.without_device || transport_.IsOpen()) return std::nullopt;
  if (auto error = Open()) return Result::OpenFailed(*error);
  Reopened();
  return std::nullopt;
}

void Line::ReopenQuietly() {
  // Not a device that refused the line settings: each open would pulse its
  // modem lines.
  if (transport_.IsOpen() || settings_refused_) return;
  if (!Open()) Reopened();
}

bool Line::CheckConnection() {
  if (transport_.CheckHangUp()) NoteGone();
  // A port let go earlier and not opened again is still gone.
  return !(gone_ && !transport_.IsOpen());
}

Exchanged Line::Exchange(const commands::Request& request) {
  if (options_.without_device) ReopenQuietly();
  Exchanged out;
  const std::span<const Byte> frame = request.Frame();
  const auto start = std::chrono::steady_clock::now();
  const auto replied = [&](Result result) {
    out.result = std::move(result);
    Event event;
    event.kind = Event::Kind::Replied;
    event.frame = frame;
    event.reply = out.Reply();
    event.result = out.result;
    event.start = start;
    event.duration = std::chrono::steady_clock::now() - start;
    if (observer_) {
      observer_(kwelo::ExchangeRecord{frame, out.Reply(), out.result.code(), start, event.duration});
    }
    Emit(std::move(event));
  };

  Event sending;
  sending.kind = Event::Kind::Sending;
  sending.frame = frame;
  sending.start = start;
  Emit(sending);
  const link::SendOutcome sent = transport_.SendFrame(frame);
  bool gone = false;
  if (sent.kind == link::SendOutcome::Kind::HungUp) {
    gone = true;
    NoteGone();
  } else if (sent.kind == link::SendOutcome::Kind::NotSent) {
    replied(Result::NotSent(sent.taken, sent.error));
    return out;
  }
  // A device that is gone answers at once, but where the terminal goes on
  // without it, the wait takes its time as on a line that stays silent.
  if (gone && !options_.without_device) {
    replied(Result::DeviceGone(transport_.ShownName()));
    return out;
  }
  Event waiting;
  waiting.kind = Event::Kind::Waiting;
  waiting.frame = frame;
  waiting.start = start;
  Emit(waiting);

  link::ReplyWait wait;
  wait.expected = request.expected;
  wait.adapter_echo = options_.echo;
  wait.wait_out_without_port = options_.without_device;
  if (idle_) wait.before_read = idle_;
  const link::ReplyOutcome got = transport_.ReceiveReply(frame, out.buffer, wait);
  out.count = got.count;
  if (got.hung_up) {
    gone = true;
    NoteGone();
  }
  if (gone) {
    replied(Result::DeviceGone(transport_.ShownName()));
  } else {
    // At most 200 bytes are judged, however many the array kept.
    replied(link::JudgeReply(out.Reply().first(std::min<std::size_t>(out.count, link::kReadChunk)),
                             options_.echo ? std::span<const Byte>() : frame));
  }
  return out;
}

Exchanged Line::CollectLate(std::size_t expected, std::int32_t time_limit_ms) {
  Exchanged out;
  link::ReplyWait wait;
  wait.expected = expected;
  wait.time_limit_ms = time_limit_ms;
  wait.adapter_echo = true;  // no request to tell an echo of
  const link::ReplyOutcome got = transport_.ReceiveReply({}, out.buffer, wait);
  out.count = got.count;
  if (got.hung_up) NoteGone();
  out.result = got.hung_up ? Result::DeviceGone(transport_.ShownName()) : link::JudgeReply(out.Reply());
  return out;
}

Result Line::CmdReset() {
  shown_.reset();
  cursor_away_ = false;
  return Exchange(commands::Reset()).result;
}

Result Line::CmdClearScreen() {
  Result result = Exchange(commands::ClearScreen()).result;
  // An accepted CLS leaves a blank image: the next picture needs only its black bytes.
  if (result.ok()) {
    shown_ = DisplayImage{};
  } else {
    shown_.reset();
  }
  cursor_away_ = false;
  return result;
}

Result Line::CmdSetDisplayMode(Byte mode) {
  return Exchange(commands::SetDisplayMode(mode)).result;
}

Result Line::CmdSetCursorMode(Byte style) {
  return Exchange(commands::SetCursorMode(style)).result;
}

Result Line::CmdSetTextCursor(Byte x, Byte y) {
  return Exchange(commands::SetTextCursor(x, y)).result;
}

Result Line::CmdSetGraphicCursor(Byte x, Byte y) {
  // Placed by the caller: where an upload without homing should start.
  cursor_away_ = false;
  return Exchange(commands::SetGraphicCursor(x, y)).result;
}

Result Line::CmdPrintString(std::string_view utf8_text) {
  shown_.reset();
  return Exchange(commands::PrintString(commands::Utf8ToWindows1252(utf8_text))).result;
}

Result Line::CmdWriteGraphics(std::span<const Byte> data) {
  shown_.reset();
  return Exchange(commands::WriteGraphics(data)).result;
}

Result Line::CmdReadKeyBuffer(std::array<Byte, commands::kKeyCount>& keys) {
  const Exchanged exchanged = Exchange(commands::ReadKeyBuffer());
  if (exchanged.result.ok()) keys = commands::KeysOf(exchanged.Reply());
  return exchanged.result;
}

bool Line::Tally::Count(const Result& result) {
  ++exchanges;
  if (result.ok()) return true;
  if (failed++ == 0) first_failure = result;
  return false;
}

bool Line::GoOn(Tally& tally, const Result& chunk, const kwelo::ShowOptions& options, int sent, int total) {
  Event progress;
  progress.kind = Event::Kind::Progress;
  progress.sent_bytes = sent;
  progress.total_bytes = total;
  Emit(progress);
  // Nothing can go out to a device that is gone, keep going or not; where
  // the terminal goes on without it, every chunk still takes its turn.
  if (chunk.outcome() == kwelo::Outcome::DeviceGone && !options_.without_device) return false;
  if (!chunk.ok() && !options.keep_going) return false;
  if (options.progress && !options.progress(sent, total)) {
    tally.stopped = true;
    return false;
  }
  return true;
}

kwelo::UploadReport Line::Report(const Tally& tally, bool whole) const {
  kwelo::UploadReport report;
  report.result = tally.failed > 0 ? tally.first_failure : Result::Accepted();
  if (report.result.ok() && tally.stopped) report.result = Result::Stopped();
  report.exchanges = tally.exchanges;
  report.failed = tally.failed;
  report.whole = whole;
  return report;
}

int Line::RunWholeUpload(const DisplayImage& image, const kwelo::ShowOptions& options, Tally& tally) {
  const std::vector<commands::UploadChunk> chunks = commands::UploadChunks(image);
  int sent = 0;
  int accepted = 0;
  for (const commands::UploadChunk& chunk : chunks) {
    const Result result = Exchange(chunk.request).result;
    ++sent;
    if (tally.Count(result)) ++accepted;
    if (!GoOn(tally, result, options, chunk.sent_bytes, static_cast<int>(image.size()))) break;
  }
  if (accepted == commands::kUploadChunks) shown_ = image;
  return sent;
}

kwelo::UploadReport Line::Show(const DisplayImage& image, const kwelo::ShowOptions& options) {
  Tally tally;
  shown_.reset();
  // Without home, a cursor command goes first only where an update's runs
  // moved the cursor: the upload would land shifted otherwise.
  if (options.home || cursor_away_) {
    if (!tally.Count(CmdSetGraphicCursor(0, 0))) return Report(tally, true);
  }
  // Until all 32 chunks are in (an upload stopped, or a callback that threw,
  // leaves it in the middle), the cursor is away from the top left.
  cursor_away_ = true;
  cursor_away_ = RunWholeUpload(image, options, tally) < commands::kUploadChunks;
  return Report(tally, true);
}

kwelo::UploadReport Line::Update(const DisplayImage& image, const kwelo::ShowOptions& options) {
  const commands::UpdatePlan plan = commands::PlanUpdate(shown_, image);
  Tally tally;
  // Whatever happens from here, the screen is known again only at the end.
  shown_.reset();
  if (plan.whole) {
    // Earlier runs, or a script's own cursor command, may have left the
    // cursor anywhere; the whole upload starts at the top left.
    if (!tally.Count(CmdSetGraphicCursor(0, 0))) return Report(tally, true);
    // Stopped half-way, the cursor is wherever the last chunk left it.
    cursor_away_ = true;
    cursor_away_ = RunWholeUpload(image, options, tally) < commands::kUploadChunks;
    return Report(tally, true);
  }
  const int total = commands::RunBytes(plan.runs);
  const std::vector<commands::UpdateStep> steps = commands::RunSteps(plan.runs, image);
  // The runs leave the cursor wherever the last of them ends.
  if (!steps.empty()) cursor_away_ = true;
  bool whole_way = true;
  for (const commands::UpdateStep& step : steps) {
    const Result result = Exchange(step.request).result;
    // The next bytes would land where a failed cursor command did not put them.
    if (!tally.Count(result)) {
      whole_way = false;
      break;
    }
    if (step.cursor) continue;
    if (!GoOn(tally, result, options, step.sent_bytes, total)) {
      whole_way = false;
      break;
    }
  }
  if (whole_way && tally.failed == 0) shown_ = image;
  return Report(tally, false);
}

Result Line::ShowText(const kwelo::TextLayout& layout, bool clear, const std::function<bool()>& go_on) {
  shown_.reset();
  std::vector<commands::Request> requests;
  if (clear) requests.push_back(commands::ClearScreen());
  for (const kwelo::TextRow& row : layout.rows) {
    requests.push_back(commands::SetTextCursor(0, static_cast<Byte>(row.row)));
    requests.push_back(commands::PrintString(commands::Utf8ToWindows1252(row.text)));
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i > 0 && go_on && !go_on()) return Result::Stopped();
    if (Result result = Exchange(requests[i]).result; !result.ok()) return result;
  }
  return Result::Accepted();
}

}  // namespace vuvi::engine
