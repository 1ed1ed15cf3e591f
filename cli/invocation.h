// The command line of vuvictl, parsed and checked into one Invocation before
// anything touches a port.
#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/picture_options.h"
#include "frontend/vocabulary.h"
#include "kwelo/limits.h"
#include "kwelo/terminal.h"

namespace vuvi::cli {

enum class Command {
  Reset,
  ClearScreen,
  Video,
  CursorStyle,
  TextCursor,
  GraphicsCursor,
  Print,
  Graphics,
  Keys,
  Image,
  Pack,
  Text,
  Run,
  Ports,
};

enum class PackFormat { Hex, C, Bin, Ascii, Png };

// The cursor range the window's arrow buttons allow.
using kwelo::kMaxCursorX;
using kwelo::kMaxCursorY;

// keys --watch --interval, in milliseconds.
inline constexpr int kDefaultWatchIntervalMs = 100;
inline constexpr int kMinWatchIntervalMs = vuvi::frontend::kMinKeyPollMs;
inline constexpr int kMaxWatchIntervalMs = vuvi::frontend::kMaxKeyPollMs;

struct Invocation {
  std::optional<std::string> port;  // --port, as given
  bool simulate = false;
  bool quiet = false;
  bool timestamps = false;
  bool echo = false;  // the adapter hands back what it sends

  Command command = Command::Reset;
  bool inverse = false;             // video
  kwelo::CursorStyle cursor_style = kwelo::CursorStyle::Off;
  std::uint8_t x = 0, y = 0;        // text-cursor, graphics-cursor
  std::string text;                 // print, UTF-8
  std::vector<std::uint8_t> bytes;  // graphics, every byte given
  std::string file;                 // image, pack; "-" for standard input
  PictureOptions picture;           // image, pack
  PackFormat format = PackFormat::Hex;
  bool changed = false;                       // image --changed: only what differs (in a session)
  bool watch = false;                         // keys --watch
  int interval_ms = kDefaultWatchIntervalMs;  // keys --watch --interval
  int row = 0;                                // text --row
  bool clear = false;                         // text --clear
  bool keep_going = false;                    // run --keep-going; file is the script, "-" for stdin
  std::string output;  // pack --output; empty for standard output
  bool json = false;   // ports --json
};

struct ParsedCommandLine {
  enum class Kind { Run, Help, Version, UsageError };
  Kind kind = Kind::UsageError;
  Invocation invocation;  // for Run
  std::string message;    // help text, or what is wrong with the command line
};

// arguments as QCoreApplication::arguments() gives them, program name first.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// The help text's list of commands, from its "Commands:" line on, as a
// session offers them.
std::string SessionCommandListText();

// A decimal number lo..hi, digits only (no sign, no spaces).
std::optional<int> ParseNumber(const QString& word, int lo, int hi);

// "ff 00 81", "ff0081" or "ff" "00" "81": whitespace-separated hex pairs.
// Nothing on anything that is not whole pairs of hex digits.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const QStringList& words);

}  // namespace vuvi::cli
