#include "cli/vuvictl.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "cli/key_watch.h"
#include "cli/pack_formats.h"
#include "cli/progress_bar.h"
#include "cli/session.h"
#include "cli/text_layout.h"
#include "cli/trace_printer.h"
#include "commands/picture.h"
#include "commands/terminal_commands.h"
#include "commands/windows1252.h"
#include "link/clock.h"
#include "link/exchange.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"

namespace vuvi::cli {

namespace {

bool Asked(const std::function<bool()>& interrupted) {
  return interrupted && interrupted();
}

int Pack(const Invocation& invocation, const commands::DisplayImage& packed, const Console& console) {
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

int Upload(commands::TerminalCommands& commands, const commands::DisplayImage& packed, const Console& console,
           TracePrinter& printer) {
  // A device that is gone ends the upload like a stop: nothing further can go out.
  const link::Link& link = commands.Link();
  ProgressBar bar(console.err, console.err_is_terminal,
                  [&] { return Asked(console.interrupted) || link.DeviceGone(); });
  printer.SetNeighbour(&bar);
  const commands::UploadOutcome upload = commands::UploadDisplayImage(commands, packed, bar);
  // Also when stopped half-way: the shell's prompt starts on a line of its own.
  bar.Finish();
  printer.SetNeighbour(nullptr);
  if (upload.failed_chunks == 0 && !link.DeviceGone()) return kExitAccepted;
  console.err << "vuvictl: " << FailureText(link, upload.first_failure) << std::endl;
  return kExitNotAccepted;
}

void WarnIfCut(const Invocation& invocation, const Console& console) {
  if (invocation.command == Command::Print) {
    const std::size_t bytes = commands::Utf8ToWindows1252(invocation.text).size();
    if (bytes > commands::kMaxTextBytes) {
      console.err << "vuvictl: print: the text is " << bytes << " bytes long, only the first "
                  << commands::kMaxTextBytes << " are sent" << std::endl;
    }
  }
  if (invocation.command == Command::Graphics && invocation.bytes.size() > commands::kMaxGraphicsBytes) {
    console.err << "vuvictl: graphics: " << invocation.bytes.size() << " bytes given, only the first "
                << commands::kMaxGraphicsBytes << " are sent" << std::endl;
  }
}

// Characters the terminal has no byte for go as '?'; the user learns which.
void WarnIfReplaced(const Invocation& invocation, const Console& console) {
  if (invocation.command != Command::Print) return;
  const auto replaced = commands::FindUnencodable(invocation.text);
  if (replaced.empty()) return;
  console.err << "vuvictl: print: sent as '?', not in the terminal's character set:";
  const char* separator = " ";
  bool invalid_told = false;
  for (const commands::Unencodable& piece : replaced) {
    char code[16];
    if (!piece.code || *piece.code == 0xFFFD) {
      // Malformed bytes, or what the shell's malformed bytes became.
      if (invalid_told) continue;
      invalid_told = true;
      console.err << separator << "invalid UTF-8";
    } else {
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*piece.code));
      console.err << separator << "'" << piece.utf8 << "' (" << code << ")";
    }
    separator = ", ";
  }
  console.err << std::endl;
}

// What print or graphics will not send as given, before anything is sent.
void WarnAboutWhatIsSent(const Invocation& invocation, const Console& console) {
  WarnIfReplaced(invocation, console);
  WarnIfCut(invocation, console);
}

// One command; its exit status. Failures of an exchange are explained by the
// last result code the link saw.
int RunCommand(const Invocation& invocation, const commands::DisplayImage& packed, commands::TerminalCommands& commands,
               const Console& console, TracePrinter& printer) {
  std::int16_t result = 0;
  switch (invocation.command) {
    case Command::Reset: result = commands.CmdReset(); break;
    case Command::ClearScreen: result = commands.CmdClearScreen(); break;
    case Command::Video: result = commands.CmdSetDisplayMode(invocation.mode); break;
    case Command::CursorStyle: result = commands.CmdSetCursorMode(invocation.mode); break;
    case Command::TextCursor: result = commands.CmdSetTextCursor(invocation.x, invocation.y); break;
    case Command::GraphicsCursor: result = commands.CmdSetGraphicCursor(invocation.x, invocation.y); break;
    case Command::Print: result = commands.CmdPrintString(invocation.text); break;
    case Command::Graphics: {
      // Cut before the conversion: 32768 bytes and more would wrap to a
      // negative count, which sends none.
      const std::size_t count = std::min(invocation.bytes.size(), commands::kMaxGraphicsBytes);
      result = commands.CmdWriteGraphics(invocation.bytes, static_cast<std::int16_t>(count));
      break;
    }
    case Command::Keys: {
      if (invocation.watch) {
        printer.SetQuiet(true);
        link::SystemClock clock;
        return WatchKeys(commands, invocation.interval_ms, invocation.timestamps, console, clock);
      }
      std::array<link::Byte, commands::kKeyCount> keys{};
      result = commands.CmdReadKeyBuffer(keys);
      if (result == 0) {
        // The window's key buffer label: each byte in hex and a space.
        std::string text;
        for (link::Byte key : keys) text += link::ByteToHex(key) + " ";
        console.out << text << std::endl;
      }
      break;
    }
    case Command::Image: return Upload(commands, packed, console, printer);
    case Command::Pack: return kExitAccepted;  // handled before any port
    case Command::Text: return SendTextPage(commands, invocation.text, invocation.row, invocation.clear, console);
    case Command::Run: return kExitAccepted;  // a session runs its lines itself
  }
  if (result == 0) return kExitAccepted;
  const link::Link& link = commands.Link();
  console.err << "vuvictl: " << FailureText(link, link.LastResult()) << std::endl;
  return kExitNotAccepted;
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
  // The script is opened, and a script file checked, before the port.
  std::optional<Session> session;
  if (invocation.command == Command::Run) {
    session.emplace(invocation, console);
    if (const int status = session->Prepare(); status != kExitAccepted) return status;
  }

  // The picture is read before any port is touched: a bad file costs nothing.
  commands::DisplayImage packed{};
  if (invocation.command == Command::Image || invocation.command == Command::Pack) {
    const kwelo::Packed picture = kwelo::PackFile(invocation.file, invocation.picture);
    if (!picture.image) {
      console.err << "vuvictl: " << picture.error << std::endl;
      return kExitUsage;
    }
    for (const std::string& note : picture.notes) console.err << "vuvictl: " << note << std::endl;
    packed = *picture.image;
  }
  if (invocation.command == Command::Pack) return Pack(invocation, packed, console);
  WarnAboutWhatIsSent(invocation, console);
  // Stopped while the picture was read: nothing has gone out yet.
  if (Asked(console.interrupted)) return kExitInterrupted;

  std::unique_ptr<sim::SimulatedTerminal> simulated;
  std::string device;
  if (invocation.simulate) {
    simulated = std::make_unique<sim::SimulatedTerminal>();
    std::string error;
    if (!simulated->Start(&error)) {
      console.err << "vuvictl: cannot start the simulated terminal: " << error << std::endl;
      return kExitPort;
    }
    device = simulated->DevicePath();
  } else {
    device = ChooseDevice(invocation.port, environment.vuvi_port);
  }

  TracePrinter printer(console.out, invocation.quiet, invocation.timestamps, console.elapsed_ms);
  link::PosixSerialSystem serial;
  link::SystemClock clock;
  link::Link link(serial, clock, printer);
  link.SetDeviceOverride(device);
  if (link.OpenPort(2) != 0) {
    console.err << "vuvictl: " << link.LastOpenError() << std::endl;
    return kExitPort;
  }
  commands::TerminalCommands commands(link);
  if (session) {
    return session->Run(commands, printer,
                        [&](const Invocation& line, const commands::DisplayImage& picture, const Console& out) {
                          if (line.command == Command::Pack) return Pack(line, picture, out);
                          WarnAboutWhatIsSent(line, out);
                          return RunCommand(line, picture, commands, out, printer);
                        });
  }
  return RunCommand(invocation, packed, commands, console, printer);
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
