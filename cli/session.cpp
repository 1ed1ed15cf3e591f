#include "cli/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "cli/exit_status.h"
#include "cli/progress_bar.h"
#include "cli/shell_words.h"

namespace vuvi::cli {

namespace {

// A script larger than this is no session script; it is not read into memory.
constexpr off_t kMaxScriptBytes = 16 * 1024 * 1024;

constexpr std::string_view kToolPrefix = "vuvictl: ";

// Names the session line in everything written through it: "line 7: " in
// front of each line, after a leading "vuvictl: ", so the command's own
// messages ("terminal status 07") say where in the script they come from.
class LineNamingBuffer final : public std::streambuf {
 public:
  LineNamingBuffer(std::ostream& target, int number)
      : target_(target), name_("line " + std::to_string(number) + ": ") {}
  ~LineNamingBuffer() override {
    if (!head_.empty()) target_ << name_ << head_;
    target_.flush();
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    if (!at_line_start_ && head_.empty()) {
      target_ << c;
    } else {
      // Held until it is clear whether the line starts with "vuvictl: ".
      head_ += c;
      at_line_start_ = false;
      if (head_ == kToolPrefix) {
        target_ << kToolPrefix << name_;
        head_.clear();
      } else if (!kToolPrefix.starts_with(head_)) {
        target_ << name_ << head_;
        head_.clear();
      }
    }
    if (c == '\n' && head_.empty()) at_line_start_ = true;
    return ch;
  }
  int sync() override {
    target_.flush();
    return target_ ? 0 : -1;
  }

 private:
  std::ostream& target_;
  const std::string name_;
  std::string head_;
  bool at_line_start_ = true;
};

SessionLine Malformed(std::string message) {
  SessionLine line;
  line.kind = SessionLine::Kind::Malformed;
  line.message = std::move(message);
  return line;
}

std::string TooLongText() {
  return "longer than " + std::to_string(LineReader::kMaxLine) + " bytes";
}

// The one place a session asks whether its terminal is still there: a link
// that has lost its port serves no further line, even with --keep-going.
bool TerminalGone(commands::TerminalCommands& commands) {
  return !commands.Link().IsOpen();
}

}  // namespace

SessionLine ParseSessionLine(const std::string& text) {
  std::string error;
  const auto words = SplitShellWords(text, &error);
  if (!words) return Malformed(error);
  SessionLine line;
  if (words->empty()) return line;

  QStringList arguments{"vuvictl"};
  for (const std::string& word : *words) arguments << QString::fromStdString(word);
  line.parsed = ParseCommandLine(arguments);
  if (line.parsed.kind == ParsedCommandLine::Kind::UsageError) return Malformed(line.parsed.message);
  const Invocation& invocation = line.parsed.invocation;
  if (line.parsed.kind == ParsedCommandLine::Kind::Run) {
    if (invocation.command == Command::Run) return Malformed("run: a session cannot start another one");
    if (invocation.port) return Malformed("--port goes on the command line of run, not on a session line");
    if (invocation.simulate) return Malformed("--simulate goes on the command line of run, not on a session line");
  }
  line.kind = SessionLine::Kind::Command;
  return line;
}

struct Session::Input {
  int fd = -1;
  bool owned = false;
  std::string name;  // for messages
  std::unique_ptr<LineReader> reader;
  // A regular file, read before the port was opened.
  std::optional<std::vector<LineReader::Result>> lines;
  std::size_t next = 0;

  ~Input() {
    if (owned) ::close(fd);
  }
  LineReader::Result Next() {
    if (!lines) return reader->Next();
    if (next == lines->size()) return {};
    return (*lines)[next++];
  }
};

Session::Session(const Invocation& run, const Console& console) : run_(run), console_(console) {}

Session::~Session() = default;

int Session::Prepare() {
  input_ = std::make_unique<Input>();
  Input& input = *input_;
  if (run_.file == "-") {
    input.fd = console_.in_fd;
    input.name = "standard input";
  } else {
    input.name = run_.file;
    input.fd = ::open(run_.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (input.fd < 0) {
      console_.err << "vuvictl: cannot open " << run_.file << ": " << std::strerror(errno) << std::endl;
      return kExitUsage;
    }
    input.owned = true;
  }
  struct stat status {};
  if (::fstat(input.fd, &status) != 0) {
    console_.err << "vuvictl: cannot read " << input.name << ": " << std::strerror(errno) << std::endl;
    return kExitUsage;
  }
  if (S_ISDIR(status.st_mode)) {
    console_.err << "vuvictl: " << input.name << ": is a directory, not a session script" << std::endl;
    return kExitUsage;
  }
  input.reader = std::make_unique<LineReader>(input.fd, console_.interrupted);
  if (!S_ISREG(status.st_mode)) return kExitAccepted;

  if (status.st_size > kMaxScriptBytes) {
    console_.err << "vuvictl: " << input.name << ": " << status.st_size
                 << " bytes, more than a session script may have (" << kMaxScriptBytes << ")" << std::endl;
    return kExitUsage;
  }
  input.lines.emplace();
  for (LineReader::Result line; (line = input.reader->Next()).status != LineReader::Status::End;) {
    if (line.status == LineReader::Status::Stopped) return kExitInterrupted;
    if (line.status == LineReader::Status::Error) {
      console_.err << "vuvictl: cannot read " << input.name << ": " << std::strerror(line.error) << std::endl;
      return kExitUsage;
    }
    input.lines->push_back(std::move(line));
  }
  if (run_.keep_going) return kExitAccepted;

  bool malformed = false;
  for (std::size_t i = 0; i < input.lines->size(); ++i) {
    const LineReader::Result& line = (*input.lines)[i];
    std::string message;
    if (line.status == LineReader::Status::TooLong) {
      message = TooLongText();
    } else if (const SessionLine parsed = ParseSessionLine(line.line); parsed.kind == SessionLine::Kind::Malformed) {
      message = parsed.message;
    } else {
      continue;
    }
    console_.err << "vuvictl: line " << i + 1 << ": " << message << std::endl;
    malformed = true;
  }
  if (malformed) console_.err << "vuvictl: nothing was sent" << std::endl;
  return malformed ? kExitUsage : kExitAccepted;
}

int Session::Run(commands::TerminalCommands& commands, TracePrinter& printer, const LineRunner& run_line) {
  auto stop = [&] { return console_.interrupted && console_.interrupted(); };
  int status = kExitAccepted;
  for (int number = 1;; ++number) {
    if (stop()) return kExitInterrupted;
    const LineReader::Result next = input_->Next();
    int result = kExitAccepted;
    switch (next.status) {
      case LineReader::Status::End: return status;
      case LineReader::Status::Stopped: return kExitInterrupted;
      case LineReader::Status::Error:
        console_.err << "vuvictl: cannot read " << input_->name << ": " << std::strerror(next.error) << std::endl;
        return status != kExitAccepted ? status : kExitUsage;
      case LineReader::Status::TooLong:
        console_.err << "vuvictl: line " << number << ": " << TooLongText() << std::endl;
        result = kExitUsage;
        break;
      case LineReader::Status::Line: result = RunLine(number, next.line, commands, printer, run_line); break;
    }
    // Whoever drives the session sees each line's output before sending the next.
    console_.out.flush();
    // Nobody reads any more: the caller reports the lost output.
    if (!console_.out) return status;
    if (result != kExitAccepted) {
      if (status == kExitAccepted) status = result;
      if (!run_.keep_going || result == kExitInterrupted) return result;
    }
    if (TerminalGone(commands)) return status != kExitAccepted ? status : kExitNotAccepted;
  }
}

int Session::RunLine(int number, const std::string& text, commands::TerminalCommands& commands, TracePrinter& printer,
                     const LineRunner& run_line) {
  LineNamingBuffer naming(console_.err, number);
  std::ostream err(&naming);
  const Console line_console{console_.out, err, false, console_.elapsed_ms, console_.interrupted, console_.in_fd};

  const SessionLine line = ParseSessionLine(text);
  switch (line.kind) {
    case SessionLine::Kind::Blank: return kExitAccepted;
    case SessionLine::Kind::Malformed: err << "vuvictl: " << line.message << std::endl; return kExitUsage;
    case SessionLine::Kind::Command: break;
  }
  if (line.parsed.kind != ParsedCommandLine::Kind::Run) {  // --help, --version
    console_.out << line.parsed.message << std::endl;
    return kExitAccepted;
  }

  Invocation invocation = line.parsed.invocation;
  invocation.quiet |= run_.quiet;
  invocation.timestamps |= run_.timestamps;
  printer.SetQuiet(invocation.quiet);
  printer.SetTimestamps(invocation.timestamps);

  commands::DisplayImage picture{};
  if (invocation.command == Command::Image || invocation.command == Command::Pack) {
    const kwelo::Packed prepared = kwelo::PackFile(invocation.file, invocation.picture);
    if (!prepared.image) {
      err << "vuvictl: " << prepared.error << std::endl;
      return kExitUsage;
    }
    for (const std::string& note : prepared.notes) err << "vuvictl: " << note << std::endl;
    picture = *prepared.image;
  }
  const int status = invocation.command == Command::Image ? Image(invocation, picture, line_console, commands, printer)
                                                          : run_line(invocation, picture, line_console);
  NoteEffectOnScreen(invocation, status);
  return status;
}

int Session::Image(const Invocation& line, const commands::DisplayImage& packed, const Console& line_console,
                   commands::TerminalCommands& commands, TracePrinter& printer) {
  // The bar draws on the session's own stderr: it redraws its line in place
  // and has no line to name.
  const link::Link& link = commands.Link();
  ProgressBar bar(console_.err, console_.err_is_terminal,
                  [&] { return (console_.interrupted && console_.interrupted()) || link.DeviceGone(); });
  printer.SetNeighbour(&bar);
  int failed = 0;
  std::int16_t first_failure = 0;
  if (line.changed) {
    const commands::UpdateOutcome outcome = shown_.Update(commands, packed, bar);
    if (outcome.exchanges > 0) cursor_away_ = !outcome.whole || outcome.stopped;
    failed = outcome.failed_exchanges;
    first_failure = outcome.first_failure;
  } else {
    shown_.Forget();
    // The whole upload sends no cursor command of its own; where runs left
    // the cursor, it would land shifted.
    if (cursor_away_ && commands.CmdSetGraphicCursor(0, 0) != 0) {
      failed = 1;
      first_failure = commands.Link().LastResult();
    } else {
      cursor_away_ = false;
      const commands::UploadOutcome upload = commands::UploadDisplayImage(commands, packed, bar);
      failed = upload.failed_chunks;
      first_failure = upload.first_failure;
      if (failed == 0 && upload.chunks_sent == commands::kUploadChunks) shown_.Remember(packed);
    }
  }
  bar.Finish();
  printer.SetNeighbour(nullptr);
  if (failed == 0) return kExitAccepted;
  line_console.err << "vuvictl: " << FailureText(link, first_failure) << std::endl;
  return kExitNotAccepted;
}

void Session::NoteEffectOnScreen(const Invocation& line, int status) {
  switch (line.command) {
    case Command::ClearScreen:
      // An accepted CLS leaves a blank image: the next picture needs only its black bytes.
      if (status == kExitAccepted) {
        shown_.Remember(commands::DisplayImage{});
      } else {
        shown_.Forget();
      }
      cursor_away_ = false;
      break;
    case Command::Reset:
      shown_.Forget();
      cursor_away_ = false;
      break;
    case Command::GraphicsCursor: cursor_away_ = false; break;
    case Command::Print:
    case Command::Graphics:
    case Command::Text: shown_.Forget(); break;
    // Modes, cursors, keys and pack leave the image as it is; image keeps
    // the picture itself.
    default: break;
  }
}

}  // namespace vuvi::cli
