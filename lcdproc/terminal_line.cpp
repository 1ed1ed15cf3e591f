/*
 * Carries frames from LCDd's thread to the terminal's thread, and keys and notes back. Show queues
 * a job; when it runs, Send plans the steps from what the terminal is known to show and performs
 * them in order. If a step fails or the job is cancelled, Forget drops that knowledge and raises
 * redraw_, which makes the next Show queue its frame even if it is unchanged. Keys and notes cross
 * between the threads under mutex_, while shown_ and last_failure_ stay on the terminal's thread
 * and need no lock.
 */
#include "lcdproc/terminal_line.h"

#include <pwd.h>
#include <unistd.h>

#include "frontend/console_port.h"
#include "frontend/words.h"
#include "kwelo/text.h"

namespace vuvi::lcdproc {
namespace {

// Keys LCDd has not taken yet; more are dropped (a sixth key in the
// terminal's own buffer is lost just the same).
constexpr std::size_t kMaxQueuedKeys = 64;
constexpr std::chrono::seconds kLastFrameTime{2};

kwelo::CursorStyle StyleOf(CursorShape shape) {
  switch (shape) {
    case CursorShape::Underline: return kwelo::CursorStyle::Underline;
    case CursorShape::Blink: return kwelo::CursorStyle::Blink;
    default: return kwelo::CursorStyle::Off;
  }
}

std::string UserName() {
  // getpwuid gives null when the user database has no entry for the id; the bare number is
  // reported then.
  if (const passwd* entry = getpwuid(geteuid())) return entry->pw_name;
  return "uid " + std::to_string(geteuid());
}

kwelo::Result Perform(kwelo::Terminal& terminal, const Step& step) {
  switch (step.kind) {
    case Step::Kind::Clear: return terminal.Clear();
    case Step::Kind::Video: return terminal.SetVideo(step.inverse);
    case Step::Kind::CursorStyle: return terminal.SetCursorStyle(StyleOf(step.shape));
    case Step::Kind::TextCursor: return terminal.SetTextCursor(step.x, step.y);
    case Step::Kind::GraphicsCursor: return terminal.SetGraphicsCursor(step.x, step.y);
    case Step::Kind::Print: {
      // LCDd hands over Windows-1252 bytes; Print takes UTF-8 and turns it into them again.
      return terminal.Print(kwelo::DecodeText(std::string(step.bytes.begin(), step.bytes.end()))).result;
    }
    case Step::Kind::Graphics: return terminal.WriteGraphics(step.bytes);
  }
  // Reached only by a kind outside the enum, since the switch returns for the ones it lists.
  return kwelo::Result::InvalidArgument("unknown step");
}

}  // namespace

std::string FailureNote(const kwelo::Result& why, const std::string& device) {
  // The user logged in is not the one LCDd runs as.
  return frontend::ServiceFailureText(why, "Echo=yes", device,
                                      "LCDd runs as " + UserName() + " now: its User= must be in the group dialout");
}

std::unique_ptr<TerminalLine> TerminalLine::Open(const std::string& section, const Settings& settings,
                                                 std::string& error, const SystemRoots& roots) {
  // The verdict comes before the port is opened, so a refused port is not touched by the open
  // below.
  const frontend::ConsoleVerdict verdict = frontend::CheckConsolePort(
      settings.device, settings.device_named ? frontend::PortSource::Option : frontend::PortSource::Default,
      roots.sysfs, roots.proc, "Device=");
  if (verdict.refused) {
    error = verdict.message;
    return nullptr;
  }
  kwelo::OpenOptions options;
  options.echo = settings.echo;
  kwelo::AsyncOpenResult opened = kwelo::AsyncTerminal::Open(settings.device, options);
  if (!opened) {
    error = opened.error.message;
    return nullptr;
  }
  // The constructor is private, which rules out make_unique. The object lives on the heap and
  // cannot be moved, so the raw pointer given to the event handler below stays good.
  std::unique_ptr<TerminalLine> line(new TerminalLine(section, settings.device, std::move(*opened.terminal)));
  // The handler goes in before polling starts: an event that finds no handler is dropped, and a
  // key would be lost.
  line->terminal_.SetEvents([raw = line.get()](const kwelo::Event& event) { raw->OnEvent(event); });
  line->terminal_.PollKeys(settings.key_poll_interval);
  if (!verdict.message.empty()) line->AddNote(lcdd::kReportWarning, section + ": " + verdict.message);
  return line;
}

TerminalLine::TerminalLine(std::string section, std::string device, kwelo::AsyncTerminal terminal)
    : section_(std::move(section)), device_(std::move(device)), terminal_(std::move(terminal)) {}

// The port is closed here, not left to terminal_'s own destructor: members go in reverse order, so
// mutex_, keys_ and notes_ would be gone before terminal_, while events could still reach them.
// Polling stops first, then the last frame has up to kLastFrameTime, and the close follows whether
// or not it went out.
TerminalLine::~TerminalLine() {
  terminal_.PollKeys(std::chrono::milliseconds(0));
  terminal_.WaitIdle(kLastFrameTime);
  terminal_.Close();
}

void TerminalLine::Show(const Frame& frame) {
  // Read and cleared in one step, before queueing: a Forget that comes later raises the flag again
  // for the next Show.
  const bool forgotten = redraw_.exchange(false);
  if (!forgotten && last_queued_ && *last_queued_ == frame) return;
  last_queued_ = frame;
  // The job holds its own copy of the frame, as it runs after Show has returned.
  terminal_.RunLatest([this, frame](kwelo::Terminal& terminal, const kwelo::JobContext& context) {
    return Send(terminal, context, frame);
  });
}

bool TerminalLine::WaitIdle(std::chrono::milliseconds timeout) { return terminal_.WaitIdle(timeout); }

kwelo::Result TerminalLine::Send(kwelo::Terminal& terminal, const kwelo::JobContext& context, const Frame& frame) {
  // Planned when the job runs, not when it was queued, so it starts from what the previous job
  // really left.
  const Plan plan = PlanUpdate(shown_, frame);
  for (const Step& step : plan.steps) {
    if (context.Cancelled()) {
      // Earlier steps may already have gone out, so neither the old nor the new frame describes
      // the LCD.
      Forget(kwelo::Result::Cancelled());
      return kwelo::Result::Cancelled();
    }
    const kwelo::Result result = Perform(terminal, step);
    if (!result) {
      Forget(result);
      return result;
    }
  }
  // Stored only after the last step was accepted; plan.after is not true of a half-sent plan.
  shown_ = plan.after;
  if (!last_failure_.empty()) {
    last_failure_.clear();
    AddNote(lcdd::kReportInfo, section_ + ": the terminal shows LCDd's frames again");
  }
  return {};
}

void TerminalLine::Forget(const kwelo::Result& why) {
  shown_.reset();
  redraw_ = true;
  // A hang-up is told by its event; closing is no failure.
  if (why.outcome() == kwelo::Outcome::DeviceGone || why.outcome() == kwelo::Outcome::Cancelled ||
      why.outcome() == kwelo::Outcome::NotOpen) {
    return;
  }
  std::string text = section_ + ": " + FailureNote(why, device_);
  if (why.outcome() != kwelo::Outcome::OpenFailed) text += "; the whole frame goes out again";
  // A frame that fails the same way time after time gives one note; a different text is reported
  // anew.
  if (text == last_failure_) return;
  last_failure_ = text;
  AddNote(lcdd::kReportWarning, text);
}

void TerminalLine::OnEvent(const kwelo::Event& event) {
  switch (event.kind) {
    case kwelo::Event::Kind::Key: {
      std::lock_guard lock(mutex_);
      // A full queue keeps the older keys and drops the new one.
      if (keys_.size() < kMaxQueuedKeys) keys_.push_back(event.key);
      break;
    }
    case kwelo::Event::Kind::DeviceGone:
      shown_.reset();
      redraw_ = true;
      // Cleared so that a failure after the hang-up is reported even if its text equals the one
      // before.
      last_failure_.clear();
      AddNote(lcdd::kReportWarning, section_ + ": device gone (" + (event.device.empty() ? device_ : event.device) +
                                        " hung up); LCDd goes on and the driver opens it again when it is back");
      break;
    case kwelo::Event::Kind::Reopened:
      shown_.reset();
      redraw_ = true;
      last_failure_.clear();
      AddNote(lcdd::kReportNotice, section_ + ": " + device_ + " is back; the whole frame goes out again");
      break;
    default: break;
  }
}

void TerminalLine::AddNote(lcdd::ReportLevel level, std::string text) {
  // The lock is taken here and std::mutex is not recursive, so callers must not hold mutex_.
  std::lock_guard lock(mutex_);
  notes_.push_back({level, std::move(text)});
}

std::optional<std::uint8_t> TerminalLine::TakeKey() {
  std::lock_guard lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::vector<Note> TerminalLine::TakeNotes() {
  std::lock_guard lock(mutex_);
  std::vector<Note> notes;
  // The swap empties the list under the same lock, so a note is handed out once and none added
  // meanwhile is lost.
  notes.swap(notes_);
  return notes;
}

}  // namespace vuvi::lcdproc
