/*
 * Runs a script or typed lines as vuvictl commands over one terminal. Prepare comes first: it
 * opens the input and reads a regular file in full, checking its lines unless --keep-going is set,
 * so a malformed script is refused before anything is sent. Run then takes the lines in turn from
 * the same Input, and RunLine parses each, loads a picture if the command needs one, and passes
 * the command to Image or to the caller's run_line. A line's own errors go through
 * LineNamingBuffer to carry its number.
 */
#include "cli/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "cli/exit_status.h"
#include "cli/picture_input.h"
#include "cli/progress_bar.h"
#include "cli/shell_words.h"
#include "frontend/picture_words.h"

namespace vuvi::cli {

namespace {

// A script larger than this is no session script; it is not read into memory.
constexpr off_t kMaxScriptBytes = 16 * 1024 * 1024;

constexpr std::string_view kToolPrefix = "vuvictl: ";

constexpr char kPrompt[] = "vuvictl> ";

std::string HelpText() {
  return "One command a line, as on vuvictl's command line (but no --port, --simulate or run).\n" + SessionCommandListText() +
         "exit, quit or Ctrl-D ends the session, Ctrl-C stops it; vuvictl --help tells more.";
}

// Names the session line in everything written through it: "line 7: " in
// front of each line, after a leading "vuvictl: ", so the command's own
// messages ("terminal status 07") say where in the script they come from.
class LineNamingBuffer final : public std::streambuf {
 public:
  LineNamingBuffer(std::ostream& target, int number)
      : target_(target), name_("line " + std::to_string(number) + ": ") {}
  // A last line without a newline may still be held as a possible prefix, such as "vuvi"; it is
  // written here, or it would be lost.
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
  // A flush leaves the held beginning where it is: written now, it would get the name in the wrong
  // place if the rest of the prefix followed.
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

}  // namespace

// Prepare calls this to check a script, and Run and RunLine call it again to act on the line, so
// it must stay free of side effects. A line without words comes back as a default SessionLine.
SessionLine ParseSessionLine(const std::string& text) {
  std::string error;
  const auto words = SplitShellWords(text, &error);
  if (!words) return Malformed(error);
  SessionLine line;
  if (words->empty()) return line;
  // "help pack" is pack's own help, as on the command line.
  if (words->size() == 1 && words->front() == "help") {
    line.kind = SessionLine::Kind::Help;
    return line;
  }
  if (words->size() == 1 && (words->front() == "exit" || words->front() == "quit")) {
    line.kind = SessionLine::Kind::End;
    return line;
  }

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
    // Prepare does not store the End result, so a default Result has to read as End; Run relies on
    // it to finish.
    if (next == lines->size()) return {};
    return (*lines)[next++];
  }
};

Session::Session(const Invocation& run, const Console& console) : run_(run), console_(console) {}

Session::~Session() = default;

// Returns kExitAccepted when the session may start. A pipe or a terminal passes without a look at
// its lines, as reading them ahead would wait for input that may depend on earlier answers.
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
  // open() accepts a directory for reading and only read() would fail, so it is told apart here.
  if (S_ISDIR(status.st_mode)) {
    console_.err << "vuvictl: " << input.name << ": is a directory, not a session script" << std::endl;
    return kExitUsage;
  }
  input.reader = std::make_unique<LineReader>(input.fd, console_.interrupted);
  at_terminal_ = ::isatty(input.fd) == 1;
  if (!S_ISREG(status.st_mode)) return kExitAccepted;

  if (status.st_size > kMaxScriptBytes) {
    console_.err << "vuvictl: " << input.name << ": " << status.st_size
                 << " bytes, more than a session script may have (" << kMaxScriptBytes << ")" << std::endl;
    return kExitUsage;
  }
  // From here on Next serves the stored lines, even if there are none. Lines that are too long are
  // stored too, so that an index plus one is the line's number both here and in Run.
  input.lines.emplace();
  for (LineReader::Result line; (line = input.reader->Next()).status != LineReader::Status::End;) {
    if (line.status == LineReader::Status::Stopped) return kExitInterrupted;
    if (line.status == LineReader::Status::Error) {
      console_.err << "vuvictl: cannot read " << input.name << ": " << std::strerror(line.error) << std::endl;
      return kExitUsage;
    }
    input.lines->push_back(std::move(line));
  }
  // With --keep-going, a malformed line is reported when its turn comes, and the others still run.
  if (run_.keep_going) return kExitAccepted;

  bool malformed = false;
  // Goes through the whole script and reports each malformed line rather than stopping at the
  // first. Lines after an "exit" are checked as well, though Run would not reach them.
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

int Session::Run(kwelo::Terminal& terminal, TracePrinter& printer, const LineRunner& run_line) {
  auto stop = [&] { return console_.interrupted && console_.interrupted(); };
  // While the next line is awaited, a port that hung up is let go at once:
  // a replugged adapter gets its old name back, and the next line opens it.
  if (input_->reader) input_->reader->SetWhileWaiting([&terminal] { terminal.CheckConnection(); });
  int status = kExitAccepted;
  // Ctrl-D or Ctrl-C at the prompt: the shell's prompt starts on a line of its own.
  auto end_prompt = [&] {
    if (at_terminal_) console_.err << std::endl;
  };
  for (int number = 1;; ++number) {
    // Stored lines do not pass through the reader, so between them a request to stop is seen only
    // here.
    if (stop()) return kExitInterrupted;
    terminal.CheckConnection();
    if (at_terminal_) console_.err << kPrompt << std::flush;
    const LineReader::Result next = input_->Next();
    int result = kExitAccepted;
    switch (next.status) {
      case LineReader::Status::End: end_prompt(); return status;
      case LineReader::Status::Stopped: end_prompt(); return kExitInterrupted;
      case LineReader::Status::Error:
        console_.err << "vuvictl: cannot read " << input_->name << ": " << std::strerror(next.error) << std::endl;
        return status != kExitAccepted ? status : kExitUsage;
      case LineReader::Status::TooLong:
        console_.err << "vuvictl: line " << number << ": " << TooLongText() << std::endl;
        result = kExitUsage;
        break;
      case LineReader::Status::Line:
        // Ends the session with the status collected so far: an "exit" after a failed line does
        // not hide the failure.
        if (ParseSessionLine(next.line).kind == SessionLine::Kind::End) return status;
        result = RunLine(number, next.line, terminal, printer, run_line);
        break;
    }
    // Whoever drives the session sees each line's output before sending the next.
    console_.out.flush();
    // Nobody reads any more: the caller reports the lost output.
    if (!console_.out) return status;
    if (result != kExitAccepted) {
      if (status == kExitAccepted) status = result;
      // A person at a terminal can correct a mistake, so the session goes on there as it does with
      // --keep-going; an interruption ends it in both cases.
      if ((!run_.keep_going && !at_terminal_) || result == kExitInterrupted) return result;
    }
    // A terminal that hung up serves no further line, even with --keep-going.
    if (terminal_gone_) return status != kExitAccepted ? status : kExitNotAccepted;
  }
}

int Session::RunLine(int number, const std::string& text, kwelo::Terminal& terminal, TracePrinter& printer,
                     const LineRunner& run_line) {
  LineNamingBuffer naming(console_.err, number);
  std::ostream err(&naming);
  // The last member lets the command tell that the terminal hung up; Run reads the flag once the
  // line is done.
  const Console line_console{console_.out, err, false, console_.elapsed_ms, console_.interrupted, console_.in_fd,
                             [this] { terminal_gone_ = true; }};

  const SessionLine line = ParseSessionLine(text);
  switch (line.kind) {
    case SessionLine::Kind::Blank:
    case SessionLine::Kind::End: return kExitAccepted;
    case SessionLine::Kind::Help: console_.out << HelpText() << std::endl; return kExitAccepted;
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

  kwelo::DisplayImage picture{};
  if (invocation.command == Command::Image || invocation.command == Command::Pack) {
    // Read as a picture, the rest of the session's lines would be lost.
    if (invocation.file == "-" && input_->fd == console_.in_fd) {
      err << "vuvictl: " << (invocation.command == Command::Image ? "image" : "pack")
          << ": standard input brings the session's lines, not a picture; name the picture's file" << std::endl;
      return kExitUsage;
    }
    const PictureInput read = ReadPicture(invocation.file, invocation.picture, line_console);
    if (read.stopped) return kExitInterrupted;
    const kwelo::Packed& prepared = read.packed;
    if (!prepared.image) {
      err << "vuvictl: " << prepared.error << std::endl;
      return kExitUsage;
    }
    for (const kwelo::PictureNote& note : prepared.notes) {
      err << "vuvictl: " << frontend::NoteLine(note, frontend::CommandLineNoteWords()) << std::endl;
    }
    picture = *prepared.image;
  }
  return invocation.command == Command::Image ? Image(invocation, picture, line_console, terminal, printer)
                                              : run_line(invocation, picture, line_console);
}

int Session::Image(const Invocation& line, const kwelo::DisplayImage& packed, const Console& line_console,
                   kwelo::Terminal& terminal, TracePrinter& printer) {
  // The bar draws on the session's own stderr: it redraws its line in place
  // and has no line to name.
  ProgressBar bar(console_.err, console_.err_is_terminal,
                  [&] { return console_.interrupted && console_.interrupted(); });
  // The bar lives only in this call while the printer outlasts it, so the neighbour must be taken
  // off again before returning.
  printer.SetNeighbour(&bar);
  // A whole upload homes the cursor first: the picture lands at 0, 0.
  const kwelo::ShowOptions options{.home = true, .keep_going = true, .progress = bar.Callback()};
  const kwelo::UploadReport upload = line.changed ? terminal.Update(packed, options) : terminal.Show(packed, options);
  // The bar's line has to be ended before ReportUpload writes, or its message would land behind
  // the bar.
  bar.Finish();
  printer.SetNeighbour(nullptr);
  return ReportUpload(upload, line_console);
}

}  // namespace vuvi::cli
