#include "cli/vuvictl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "cli/key_watch.h"
#include "cli/pack_formats.h"
#include "cli/picture_input.h"
#include "cli/port_listing.h"
#include "cli/progress_bar.h"
#include "cli/session.h"
#include "cli/text_layout.h"
#include "cli/trace_printer.h"
#include "frontend/console_port.h"
#include "frontend/device.h"
#include "frontend/picture_words.h"
#include "frontend/simulation.h"
#include "frontend/words.h"
#include "kwelo/picture.h"
#include "kwelo/terminal.h"
#include "kwelo/trace.h"

namespace vuvi::cli {

namespace {

bool Asked(const std::function<bool()>& interrupted) {
  return interrupted && interrupted();
}

int Pack(const Invocation& invocation, const kwelo::DisplayImage& packed, const Console& console) {
  if (invocation.output.empty()) {
    WriteDisplayImage(console.out, packed, invocation.format);
    return kExitAccepted;
  }
  if (auto error = WriteDisplayImageFile(invocation.output, packed, invocation.format)) {
    console.err << "vuvictl: " << *error << std::endl;
    return kExitOutput;
  }
  return kExitAccepted;
}

// The cursor is homed first, so the picture lands at 0, 0 wherever the
// cursor was; every chunk goes out whatever became of the one before.
int Upload(kwelo::Terminal& terminal, const kwelo::DisplayImage& packed, const Console& console,
           TracePrinter& printer) {
  ProgressBar bar(console.err, console.err_is_terminal, [&] { return Asked(console.interrupted); });
  printer.SetNeighbour(&bar);
  const kwelo::UploadReport upload =
      terminal.Show(packed, kwelo::ShowOptions{.home = true, .keep_going = true, .progress = bar.Callback()});
  // Also when stopped half-way: the shell's prompt starts on a line of its own.
  bar.Finish();
  printer.SetNeighbour(nullptr);
  return ReportUpload(upload, console);
}

void WarnIfCut(const Invocation& invocation, const kwelo::EncodedText& text, const Console& console) {
  if (invocation.command == Command::Print && text.bytes.size() > kwelo::kMaxTextBytes) {
    console.err << "vuvictl: print: the text is " << text.bytes.size() << " bytes long, only the first "
                << kwelo::kMaxTextBytes << " are sent" << std::endl;
  }
  if (invocation.command == Command::Graphics && invocation.bytes.size() > kwelo::kMaxGraphicsBytes) {
    console.err << "vuvictl: graphics: " << invocation.bytes.size() << " bytes given, only the first "
                << kwelo::kMaxGraphicsBytes << " are sent" << std::endl;
  }
}

// Characters the terminal has no byte for go as '?'; the user learns which.
void WarnIfReplaced(const Invocation& invocation, const kwelo::EncodedText& text, const Console& console) {
  if (text.replaced.empty()) return;
  console.err << "vuvictl: " << (invocation.command == Command::Text ? "text" : "print") << ": "
              << frontend::ReplacedText(text.replaced) << std::endl;
}

// What print, text or graphics will not send as given, before anything is sent.
void WarnAboutWhatIsSent(const Invocation& invocation, const Console& console) {
  const bool has_text = invocation.command == Command::Print || invocation.command == Command::Text;
  const kwelo::EncodedText text = kwelo::EncodeText(has_text ? invocation.text : "");
  WarnIfReplaced(invocation, text, console);
  WarnIfCut(invocation, text, console);
}

// One command; its exit status.
int RunCommand(const Invocation& invocation, const kwelo::DisplayImage& packed, kwelo::Terminal& terminal,
               const Console& console, TracePrinter& printer) {
  kwelo::Result result;
  switch (invocation.command) {
    case Command::Reset: result = terminal.Reset(); break;
    case Command::ClearScreen: result = terminal.Clear(); break;
    case Command::Video: result = terminal.SetVideo(invocation.inverse); break;
    case Command::CursorStyle: result = terminal.SetCursorStyle(invocation.cursor_style); break;
    case Command::TextCursor: result = terminal.SetTextCursor(invocation.x, invocation.y); break;
    case Command::GraphicsCursor: result = terminal.SetGraphicsCursor(invocation.x, invocation.y); break;
    case Command::Print: result = terminal.Print(invocation.text).result; break;
    case Command::Graphics: {
      const std::size_t count = std::min(invocation.bytes.size(), kwelo::kMaxGraphicsBytes);
      result = terminal.WriteGraphics(std::span(invocation.bytes).first(count));
      break;
    }
    case Command::Keys: {
      if (invocation.watch) {
        printer.SetQuiet(true);
        return WatchKeys([&] { return terminal.ReadKeys(); }, invocation.interval_ms, invocation.timestamps, console);
      }
      const kwelo::KeysReport keys = terminal.ReadKeys();
      if (keys.result) {
        // The window's key buffer label: each byte in hex and a space.
        std::string text;
        for (std::uint8_t key : keys.keys) text += kwelo::HexByte(key) + " ";
        console.out << text << std::endl;
      }
      result = keys.result;
      break;
    }
    case Command::Image: return Upload(terminal, packed, console, printer);
    case Command::Pack: return kExitAccepted;  // handled before any port
    case Command::Text: return SendTextPage(terminal, invocation.text, invocation.row, invocation.clear, console);
    case Command::Run: return kExitAccepted;  // a session runs its lines itself
    case Command::Ports: return ListPortsCommand(invocation.json, console.out, console.err);
  }
  return ReportFailure(result, console);
}

// The exit status before standard output is checked.
int Run(const QStringList& arguments, const Environment& environment, const Console& console) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.kind) {
    case ParsedCommandLine::Kind::Help:
    case ParsedCommandLine::Kind::Version: console.out << parsed.message << std::endl; return kExitAccepted;
    case ParsedCommandLine::Kind::UsageError:
      console.err << "vuvictl: " << parsed.message << "\nTry 'vuvictl --help' for more information." << std::endl;
      return kExitUsage;
    case ParsedCommandLine::Kind::Run: break;
  }
  const Invocation& invocation = parsed.invocation;
  if (invocation.command == Command::Image && invocation.changed) {
    console.err << "vuvictl: image: --changed needs the last picture sent, which only a session (vuvictl run) "
                   "remembers\nTry 'vuvictl --help' for more information."
                << std::endl;
    return kExitUsage;
  }
  // The devices are listed from sysfs: no port is opened.
  if (invocation.command == Command::Ports) return ListPortsCommand(invocation.json, console.out, console.err);
  // The script is opened, and a script file checked, before the port.
  std::optional<Session> session;
  if (invocation.command == Command::Run) {
    session.emplace(invocation, console);
    if (const int status = session->Prepare(); status != kExitAccepted) return status;
  }

  // The picture is read before any port is touched: a bad file costs nothing.
  kwelo::DisplayImage packed{};
  if (invocation.command == Command::Image || invocation.command == Command::Pack) {
    const PictureInput input = ReadPicture(invocation.file, invocation.picture, console);
    if (input.stopped) return kExitInterrupted;
    const kwelo::Packed& picture = input.packed;
    if (!picture.image) {
      console.err << "vuvictl: " << picture.error << std::endl;
      return kExitUsage;
    }
    for (const kwelo::PictureNote& note : picture.notes) {
      console.err << "vuvictl: " << frontend::NoteLine(note, frontend::CommandLineNoteWords()) << std::endl;
    }
    packed = *picture.image;
  }
  // Stopped while the picture was read: nothing has gone out, nor been written.
  if (Asked(console.interrupted)) return kExitInterrupted;
  if (invocation.command == Command::Pack) return Pack(invocation, packed, console);
  WarnAboutWhatIsSent(invocation, console);

  frontend::Simulation simulation;
  std::string device;
  bool default_port = false;
  if (invocation.simulate) {
    // With --echo, the simulated terminal plays the echoing adapter too.
    simulation = frontend::StartSimulation(invocation.echo, false);
    if (!simulation.terminal) {
      console.err << "vuvictl: " << simulation.error << std::endl;
      return kExitPort;
    }
    device = simulation.device;
  } else {
    const frontend::ChosenDevice chosen = frontend::ChooseDevice(invocation.port, environment.vuvi_port);
    device = chosen.path;
    default_port = chosen.source == frontend::PortSource::Default;
    const frontend::ConsoleVerdict verdict = frontend::CheckConsolePort(device, chosen.source);
    if (!verdict.message.empty()) console.err << "vuvictl: " << verdict.message << std::endl;
    if (verdict.refused) return kExitPort;
  }

  TracePrinter printer(console.out, invocation.quiet, invocation.timestamps, console.elapsed_ms);
  // The keyed stretch of each frame at real-time priority, where allowed,
  // as the window's turnaround timing needs under load.
  kwelo::OpenResult opened = kwelo::Terminal::Open(device, kwelo::OpenOptions{.echo = invocation.echo, .realtime_priority = true});
  if (!opened) {
    console.err << "vuvictl: " << opened.error.message << std::endl;
    const int error = opened.error.error;
    if (default_port && opened.error.kind == kwelo::OpenError::Kind::System &&
        (error == ENOENT || error == EIO || error == ENXIO)) {
      console.err << "vuvictl: " << device
                  << (error == ENOENT ? " (the default port) does not exist"
                                      : " (the default port) has no serial port behind it")
                  << "; name the device with --port DEVICE or VUVI_PORT; 'vuvictl ports' lists the serial devices"
                  << std::endl;
    }
    return kExitPort;
  }
  kwelo::Terminal& terminal = *opened.terminal;
  terminal.SetObserver(printer.Observer());
  if (session) {
    return session->Run(terminal, printer,
                        [&](const Invocation& line, const kwelo::DisplayImage& picture, const Console& out) {
                          if (line.command == Command::Pack) return Pack(line, picture, out);
                          WarnAboutWhatIsSent(line, out);
                          return RunCommand(line, picture, terminal, out, printer);
                        });
  }
  return RunCommand(invocation, packed, terminal, console, printer);
}

}  // namespace

int RunVuvictl(const QStringList& arguments, const Environment& environment, const Console& console) {
  int status = Run(arguments, environment, console);
  // Whatever happened on the line, a stop that was asked for is what the
  // caller must learn first.
  if (Asked(console.interrupted)) status = kExitInterrupted;
  // A full disk or a closed stdout must not pass for success. A failure on
  // the line, a usage error or a stop keeps its own status.
  console.out.flush();
  if (!console.out) {
    console.err << "vuvictl: cannot write to standard output" << std::endl;
    if (status == kExitAccepted) status = kExitOutput;
  }
  return status;
}

}  // namespace vuvi::cli
