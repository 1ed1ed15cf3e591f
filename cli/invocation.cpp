/*
 * Turns vuvictl's command line into an Invocation, a help or version text, or a usage error,
 * without printing or exiting itself. ParseCommandLine runs in two passes: a first parser takes
 * the options before the command and leaves the rest untouched, then the command's name, looked up
 * in a table, decides which options a second parser knows. Options common to all commands are
 * collected after each pass into the same Invocation, and a switch then checks the words and
 * values the command needs. Two tables must be kept in step: one drives the parsing and the usage
 * lines, the other the help's list.
 */
#include "cli/invocation.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>

#include "kwelo/config.h"
#include "kwelo/limits.h"
#include "kwelo/terminal.h"
#include "frontend/vocabulary.h"
#include "startup/command_line.h"
#include "startup/nearest_word.h"

namespace vuvi::cli {

namespace {

// CommandHelpText looks for COMMAND [ARGS] in this text and puts a command's own words there; if
// that part were reworded, the replace would throw.
constexpr char kUsageLine[] = "Usage: vuvictl [--port DEVICE] [--simulate] [--quiet] [--timestamps] [--echo] COMMAND [ARGS]";

constexpr char kIntroduction[] =
    "Sends one command to the Kwelo display terminal (84x48 LCD and key buffer)\n"
    "on a serial line at 9600 8E1, and prints the bytes sent and received.\n"
    "\n";

// The help's list of commands, an entry at a time, with the commands each
// entry tells of: `help COMMAND` shows that command's entries.
struct CommandEntry {
  // The second is null for an entry that tells of one command. The first is set in each entry, and
  // SessionCommandListText relies on that.
  const char* names[2];
  const char* text;
};

// The order here is the order of the help. A command may have several entries, as keys and image
// do, and its own help then shows them one after the other. Adding a command takes an entry here
// and one in kCommands.
constexpr CommandEntry kCommandEntries[] = {
    {{"reset", "cls"}, "  reset | cls\n"},
    {{"video"}, "  video normal|inverse\n"},
    {{"cursor-style"}, "  cursor-style off|underline|blink\n"},
    {{"text-cursor"},
     "  text-cursor X Y          X 0-84, Y 0-5: the window's range, sent as given;\n"
     "                           whether X 84 is taken is up to the terminal\n"},
    {{"graphics-cursor"}, "  graphics-cursor X Y      X 0-84, Y 0-5, the same\n"},
    {{"print"},
     "  print TEXT               cut to 14 bytes after Windows-1252 conversion;\n"
     "                           put -- before a TEXT that starts with -\n"},
    {{"graphics"}, "  graphics HEX...          bytes as hex pairs, e.g. \"ff 00 81\"; at most 16 are sent\n"},
    {{"keys"}, "  keys                     prints the five key bytes, e.g. \"1F 00 00 00 00 \"\n"},
    {{"image"},
     "  image FILE [PICTURE OPTIONS]\n"
     "                           packs a picture and uploads it in 32 chunks, after a\n"
     "                           graphics cursor to 0, 0 (33 exchanges)\n"},
    {{"pack"},
     "  pack FILE [--format hex|c|bin|ascii|png] [--output OUT] [PICTURE OPTIONS]\n"
     "                           writes the 504-byte display image (png: the LCD as\n"
     "                           84x48 pixels) to stdout or OUT; needs no port\n"},
    {{"text"},
     "  text [--row R] [--clear] TEXT\n"
     "                           word-wrapped over the LCD's 6 rows of 14 characters\n"
     "                           from row R (0-5, default 0); \\n starts a new row;\n"
     "                           --clear sends CLS first\n"},
    {{"keys"},
     "  keys --watch [--interval MS]\n"
     "                           prints each new key code on a line of its own, e.g. \"35\",\n"
     "                           polling every MS ms (10-60000, default 100), until Ctrl-C\n"},
    {{"run"},
     "  run [FILE|-] [--keep-going]\n"
     "                           a session over one open port: one command per line\n"},
    {{"image"}, "  image --changed FILE     in a session: only what differs from the last picture\n"},
    {{"ports"},
     "  ports [--json]           lists the serial devices and the running simulators\n"
     "                           (path, stable name, driver, USB identity, who is on it,\n"
     "                           may be opened); needs no port\n"},
    {{"help"}, "  help [COMMAND]           this text, or COMMAND's own\n"},
};

constexpr char kSessions[] =
    "A session (run) reads its commands from FILE or, for - or no FILE, standard\n"
    "input, line by line as they come: the words of one command line each, quoted\n"
    "as in the shell; # starts a comment. It stops at the first line that fails,\n"
    "says which (\"vuvictl: line 7: terminal status 07\") and exits with its\n"
    "status; with --keep-going it goes on and exits with the first failure's\n"
    "status, but a device that hung up still ends it (exit 1). A script file\n"
    "is checked whole before anything is sent. At a terminal a session prompts\n"
    "with \"vuvictl> \" on stderr and goes on after a line that fails, as with\n"
    "--keep-going; help lists the commands, exit, quit or Ctrl-D ends it.\n";

constexpr char kExamples[] =
    "Examples:\n"
    "  vuvictl text --clear \"Temperatur 21.5 Grad\\nLuft 40 %\"\n"
    "  printf 'cls\\nprint \"Hallo Welt\"\\nkeys\\n' | vuvictl run -\n"
    "  vuvictl run status.txt      # with lines such as: image --changed status.bmp\n"
    "  vuvictl keys --watch --timestamps\n";

constexpr char kDevice[] =
    "The device: --port, else $VUVI_PORT, else COM2 (/dev/ttyS1). COM1..COMn name\n"
    "/dev/ttyS0..; anything else is taken as a device path. The kernel console, or\n"
    "a terminal with a login on it, is opened only when --port names it.\n";

// Ends without a newline, unlike the parts before it, because Description puts it last.
constexpr char kExitStatus[] =
    "Exit status: 0 the terminal accepted every exchange; 1 it refused one, gave no\n"
    "reply or no valid reply frame; 2 usage error or a picture that cannot be used;\n"
    "3 the port cannot be opened; 4 standard output cannot be written (a full\n"
    "disk, a closed stdout), nor pack's OUT; 130 stopped by Ctrl-C, SIGTERM or\n"
    "SIGHUP: the exchange under way is finished first, image sends no further chunk.";

// 268435456 as "268,435,456".
std::string Grouped(std::int64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is still to come: in 1234567 before the 2,
    // with six left, and before the 5, with three left. The number must not be negative, as the
    // sign would count as a digit.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// "4096x4096": the square of as many pixels.
std::string Square(std::int64_t pixels) {
  // The root is cut to a whole number: 16777216 gives 4096x4096, while 20 would give 4x4, so only
  // a square number of pixels is told exactly.
  const auto side = std::to_string(static_cast<std::int64_t>(std::sqrt(static_cast<double>(pixels))));
  return side + "x" + side;
}

// With the list of picture options for the whole help; a command's own
// lists them among its options.
std::string PicturesText(bool with_options) {
  std::string text =
      "Pictures: any format Qt reads (BMP, PNG, JPEG, GIF, PBM/PGM/PPM, ICO, ...), told\n"
      "by content; FILE - reads standard input.";
  if (with_options) {
    text +=
        " Picture options:\n"
        "  --fit                    scale into 84x48 keeping the aspect ratio, centred on\n"
        "                           white (else the picture is cut at 84x48 from the top left)\n"
        "  --threshold N            black where the luminance (299 R + 587 G + 114 B) / 1000\n"
        "                           is below N (0-255)\n"
        "  --dither floyd-steinberg|atkinson|ordered\n"
        "                           dither the luminance instead\n"
        "  --invert                 swap black and white in the picture\n";
  } else {
    text += "\n";
  }
  return text +
         "Without --threshold or --dither only exactly black pixels are black, as in the\n"
         "window. A picture that is not 84x48, and one that leaves the LCD all white,\n"
         "is reported on stderr. A picture may have at most " +
         Grouped(kwelo::kMaxPicturePixels) + " pixels (as many\n" + "as " + Square(kwelo::kMaxPicturePixels) +
         "); with --fit, a PNG, BMP or baseline JPEG file (not standard\n" + "input) may have up to " +
         Grouped(kwelo::kMaxFittedPixels) + " (" + Square(kwelo::kMaxFittedPixels) +
         "), scaled while it is\n"
         "decoded. E.g.:\n"
         "  vuvictl pack photo.jpg --fit --dither floyd-steinberg --format png -o lcd.png\n";
}

std::string CommandList() {
  std::string list = "Commands:\n";
  for (const CommandEntry& entry : kCommandEntries) list += entry.text;
  return list;
}

std::string Description() {
  return kIntroduction + CommandList() + "\n" + kSessions + "\n" + kExamples + "\n" + kDevice + "\n" +
         PicturesText(true) + "\n" + kExitStatus;
}

// The options that hold for each command. The same object registers them with a parser and reads
// them back, so both passes of ParseCommandLine use one definition.
struct GlobalOptions {
  QCommandLineOption port{{"p", "port"}, "Serial device to use, e.g. /dev/ttyUSB0.", "DEVICE"};
  QCommandLineOption simulate{"simulate", "Talk to a simulated terminal inside this process."};
  QCommandLineOption quiet{"quiet", "Do not print the Sende:/Empfangen: lines."};
  QCommandLineOption timestamps{"timestamps", "Prefix each trace line with [milliseconds since start]."};
  QCommandLineOption echo{"echo", "The adapter hands back what it sends (RS-485): drop that echo before each reply."};

  void AddTo(startup::CommandLineParser& parser) const { parser.addOptions({port, simulate, quiet, timestamps, echo}); }

  // Options may stand before the command or among its arguments.
  void Collect(const QCommandLineParser& parser, Invocation& invocation) const {
    // A later pass overwrites the port, so with --port A cls --port B the device is B; a pass
    // without --port leaves the earlier one.
    if (parser.isSet(port)) invocation.port = parser.value(port).toStdString();
    // Or-ed, so a flag found before the command is not lost when the words after it are read.
    invocation.simulate |= parser.isSet(simulate);
    invocation.quiet |= parser.isSet(quiet);
    invocation.timestamps |= parser.isSet(timestamps);
    invocation.echo |= parser.isSet(echo);
  }
};

struct CommandName {
  const char* name;
  Command command;
  const char* shape;  // its words after the name, as the usage line gives them
};

// Not a terminal command: the help text, as --help gives it, or a command's own.
constexpr char kHelpCommand[] = "help";

// Decides which words are commands and which Command they stand for; an unknown word is compared
// with these names for a suggestion. help is not among them because it is handled before the
// lookup.
constexpr CommandName kCommands[] = {
    {"reset", Command::Reset, ""},
    {"cls", Command::ClearScreen, ""},
    {"video", Command::Video, "normal|inverse"},
    {"cursor-style", Command::CursorStyle, "off|underline|blink"},
    {"text-cursor", Command::TextCursor, "X Y"},
    {"graphics-cursor", Command::GraphicsCursor, "X Y"},
    {"print", Command::Print, "TEXT"},
    {"graphics", Command::Graphics, "HEX..."},
    {"keys", Command::Keys, "[--watch [--interval MS]]"},
    {"image", Command::Image, "FILE [PICTURE OPTIONS]"},
    {"pack", Command::Pack, "FILE [--format hex|c|bin|ascii|png] [--output OUT] [PICTURE OPTIONS]"},
    {"text", Command::Text, "[--row R] [--clear] TEXT"},
    {"run", Command::Run, "[FILE|-] [--keep-going]"},
    {"ports", Command::Ports, "[--json]"},
};

ParsedCommandLine UsageError(std::string message) {
  // The invocation stays at its defaults, so a caller must look at kind before using it.
  ParsedCommandLine parsed;
  parsed.kind = ParsedCommandLine::Kind::UsageError;
  parsed.message = std::move(message);
  return parsed;
}

std::string HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  // Qt's first line names the program by its full path and says only
  // "[options]"; the fixed usage line tells more.
  const qsizetype end = text.indexOf('\n');
  // mid(end) keeps the newline and all after it, so only the first line is exchanged.
  text = QString::fromLatin1(kUsageLine) + (end < 0 ? QString("\n") : text.mid(end));
  return text.toStdString();
}

// One command's help: its usage line, its entries of the command list, the
// options its words may hold (from its own parser), and what of the rest
// concerns it.
std::string CommandHelpText(const CommandName& command, const QCommandLineParser& parser) {
  std::string usage = kUsageLine;
  // Cuts the line from COMMAND [ARGS] to its end and puts the name there, so for cls it ends in
  // [--echo] cls; a shape follows if there is one.
  usage.replace(usage.find("COMMAND [ARGS]"), std::string::npos, command.name);
  if (*command.shape) usage += std::string(" ") + command.shape;
  std::string text = usage + "\n\n";
  for (const CommandEntry& entry : kCommandEntries) {
    for (const char* name : entry.names) {
      // A null second name is skipped before a string_view is made of it, which would read through
      // the null.
      if (name && std::string_view(name) == command.name) text += entry.text;
    }
  }
  const QString options = parser.helpText();
  // Of Qt's text only the part from the Options heading on is kept, as the usage line above it is
  // already written. If the heading is not found, the options are left out.
  const qsizetype block = options.indexOf(QLatin1String("\nOptions:\n"));
  if (block >= 0) text += options.mid(block).toStdString();
  if (command.command == Command::Image || command.command == Command::Pack) text += "\n" + PicturesText(false);
  if (command.command == Command::Run) text += "\n" + std::string(kSessions);
  return text + "\nThe device, the exit status and the other commands: vuvictl --help.";
}

// "-1" is a number to the user and an option to the parser. Where the
// command takes numbers, such a word is kept from the parser behind this
// mark and reaches the range check as a word; messages show it as typed.
constexpr char16_t kNumberMark = u'\uE000';
// Only the start is tested, so -5x is caught as well and is later refused by the command's own
// check, not as an option.
const QRegularExpression kNegativeNumber("^-[0-9]");

std::string Quoted(QString word) {
  word.replace(QChar(kNumberMark), u'-');
  return "'" + word.toStdString() + "'";
}

void MarkNegativeNumbers(QStringList& words) {
  // Word 0 is the program name. In text-cursor -1 3 the -1 becomes the mark and 1, passes the
  // parser as a plain word and fails in ParseNumber, whose caller then names it as '-1'. After --
  // the parser takes no more options, so nothing there needs a mark.
  for (qsizetype i = 1; i < words.size(); ++i) {
    if (words[i] == QLatin1String("--")) break;
    if (words[i - 1] == QLatin1String("--port") || words[i - 1] == QLatin1String("-p")) continue;  // a device
    if (kNegativeNumber.match(words[i]).hasMatch()) words[i][0] = QChar(kNumberMark);
  }
}

// The word that the parser took for an unknown option, in a command whose
// words are a text or a file name.
std::optional<QString> TextTakenForOption(const QStringList& words, const QStringList& unknown) {
  // Word 0, the program name, is skipped, and a lone - counts as a plain word. Without a hit the
  // caller falls back on the parser's own message.
  for (const QString& word : words.mid(1)) {
    if (word == QLatin1String("--")) break;
    if (!word.startsWith(u'-') || word == QLatin1String("-")) continue;
    const bool long_form = word.startsWith(QLatin1String("--"));
    QString name = word.mid(long_form ? 2 : 1);
    // Cuts a value off, so --size=3 is looked up as size; with no = the index is -1, and left then
    // returns the whole name.
    name = name.left(name.indexOf(u'='));
    // "-5 Grad" is read as the short options 5, space, G, r, a, d.
    if (unknown.contains(name) || (!long_form && !name.isEmpty() && unknown.contains(name.left(1)))) return word;
  }
  return std::nullopt;
}

}  // namespace

std::string SessionCommandListText() {
  // A session cannot start another one: its help does not offer run.
  std::string list = "Commands:\n";
  for (const CommandEntry& entry : kCommandEntries) {
    if (std::string_view(entry.names[0]) != "run") list += entry.text;
  }
  return list;
}

std::optional<int> ParseNumber(const QString& word, int lo, int hi) {
  // One to six digits keep toInt from overflowing and refuse a sign or an empty word; leading
  // zeros pass, so 007 is 7. Both bounds belong to the range.
  static const QRegularExpression kDigits("^[0-9]{1,6}$");
  if (!kDigits.match(word).hasMatch()) return std::nullopt;
  const int value = word.toInt();
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const QStringList& words) {
  static const QRegularExpression kSpace("\\s+");
  static const QRegularExpression kPairs("^(?:[0-9A-Fa-f]{2})+$");
  // The words may be split anywhere between bytes: ff, 00 and 8100 give the four bytes ff 00 81
  // 00, while a lone f refuses the whole list. No words at all give an empty list, not a failure,
  // so the caller has to test for it.
  std::vector<std::uint8_t> bytes;
  for (const QString& word : words) {
    for (const QString& token : word.split(kSpace, Qt::SkipEmptyParts)) {
      if (!kPairs.match(token).hasMatch()) return std::nullopt;
      for (qsizetype i = 0; i < token.size(); i += 2) {
        // The pattern has let through only pairs of hex digits, so the conversion cannot fail and
        // fits a byte.
        bytes.push_back(static_cast<std::uint8_t>(token.mid(i, 2).toUInt(nullptr, 16)));
      }
    }
  }
  return bytes;
}

// The arguments start with the program's name, as Qt's parser expects. The order of the checks
// matters: help and version come before the command is looked for, the command before its options,
// and the checks across options after both passes.
ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  const GlobalOptions global_options;
  startup::CommandLineParser global;
  global.setApplicationDescription(QString::fromStdString(Description()));
  // Not addHelpOption(): its --help-all would list Qt's own options, which a
  // QCoreApplication tool does not take.
  const QCommandLineOption help{{"h", "help"}, "Displays this help."};
  global.addOption(help);
  const QCommandLineOption version = global.addVersionOption();
  global_options.AddTo(global);
  global.addPositionalArgument("COMMAND", "One of the commands above.", "COMMAND [ARGS]");
  // Everything from the command on is the command's own to parse.
  global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

  // parse() only reports; Qt's process() would print the message and end the program itself.
  if (!global.parse(arguments)) return UsageError(startup::ParseErrorText(global));
  if (global.isSet(help)) return {ParsedCommandLine::Kind::Help, {}, HelpText(global)};
  if (global.isSet(version)) return {ParsedCommandLine::Kind::Version, {}, "vuvictl " KWELO_VERSION};

  const QStringList positional = global.positionalArguments();
  if (positional.isEmpty()) return UsageError("no command given");
  QString name = positional.front();
  // "help" (and "help help") is the whole help text, "help pack" pack's own.
  const bool help_for_command = name == QLatin1String(kHelpCommand);
  if (help_for_command) {
    // Help asked of help ("help --help", "help pack -h") is the same help.
    QStringList asked = positional.mid(1);
    asked.removeAll(QStringLiteral("--help"));
    asked.removeAll(QStringLiteral("-h"));
    // For help help one word is left and the whole text is given; help help pack leaves two and
    // ends in the usage error below, as does help pack keys.
    if (asked.isEmpty() || asked.front() == QLatin1String(kHelpCommand)) {
      if (asked.size() <= 1) return {ParsedCommandLine::Kind::Help, {}, HelpText(global)};
    }
    if (asked.size() > 1) return UsageError("usage: vuvictl help [COMMAND]");
    name = asked.front();
  }
  const CommandName* found = nullptr;
  // help is not in kCommands, so it is added by hand to be among the suggestions for a mistyped
  // word.
  std::vector<std::string> names{kHelpCommand};
  for (const CommandName& entry : kCommands) {
    if (name == QLatin1String(entry.name)) found = &entry;
    names.push_back(entry.name);
  }
  if (!found) {
    return UsageError((help_for_command ? "help: unknown command " : "unknown command ") + Quoted(name) +
                      startup::DidYouMean(name.toStdString(), names));
  }

  Invocation invocation;
  invocation.command = found->command;
  global_options.Collect(global, invocation);

  // With hex as the default, value(format) gives a usable word when --format is left out, and the
  // switch below needs no case for that.
  const QCommandLineOption format{"format", "Output format of pack: hex, c, bin, ascii or png.", "FORMAT", "hex"};
  const QCommandLineOption output{{"o", "output"}, "Write pack's output to this file (- for standard output).", "OUT"};
  const PictureOptionSet picture_options;
  const QCommandLineOption changed{"changed", "image, in a session: send only what differs from the last picture."};
  const QCommandLineOption watch{"watch", "keys: print each new key as it comes."};
  const QCommandLineOption interval{"interval", "keys --watch: milliseconds between polls.", "MS"};
  const QCommandLineOption row{"row", "text: the first row, 0-5.", "R"};
  const QCommandLineOption clear{"clear", "text: clear the screen first."};
  const QCommandLineOption keep_going{"keep-going", "run: go on after a line that fails."};
  const QCommandLineOption json{"json", "ports: a JSON list of objects."};
  // The options the command's own words may hold.
  const auto add_command_options = [&](startup::CommandLineParser& parser) {
    // Only what the command takes is registered, so --fit after cls is an unknown option and not
    // quietly ignored. The retry further down needs the same set, which is why this is a function.
    parser.addOption(help);
    global_options.AddTo(parser);
    if (found->command == Command::Pack) parser.addOptions({format, output});
    if (found->command == Command::Pack || found->command == Command::Image) picture_options.AddTo(parser);
    if (found->command == Command::Image) parser.addOption(changed);
    if (found->command == Command::Keys) parser.addOptions({watch, interval});
    if (found->command == Command::Text) parser.addOptions({row, clear});
    if (found->command == Command::Run) parser.addOption(keep_going);
    if (found->command == Command::Ports) parser.addOption(json);
  };
  startup::CommandLineParser sub;
  add_command_options(sub);
  if (help_for_command) return {ParsedCommandLine::Kind::Help, {}, CommandHelpText(*found, sub)};
  QStringList sub_arguments = positional.mid(1);
  // The command's words are the tail of the command line. A "--" just before
  // them was taken by the first parser; put back, it keeps "-x" a text for
  // the second one too (unless the command's words repeat it themselves).
  const qsizetype command_at = arguments.size() - positional.size();
  const QLatin1String double_dash("--");
  // In vuvictl -- print -x there are 4 arguments and 2 positional words, so the command is at
  // index 2 and the -- at index 1. Asking for an index above 1 also keeps the program's name from
  // being taken for the --.
  if (command_at > 1 && arguments[command_at - 1] == double_dash &&
      (sub_arguments.isEmpty() || sub_arguments.front() != double_dash)) {
    sub_arguments.prepend(double_dash);
  }
  // Qt's parser skips the first word as the program's name, so one has to stand there, ahead of a
  // -- put back above.
  sub_arguments.prepend(arguments.isEmpty() ? QString("vuvictl") : arguments.front());

  const std::string what = found->name;
  const bool takes_numbers = found->command == Command::TextCursor || found->command == Command::GraphicsCursor ||
                             found->command == Command::Graphics;
  // Not for print, where -1 is a text: that case gets the hint about -- below.
  if (takes_numbers) MarkNegativeNumbers(sub_arguments);
  if (!sub.parse(sub_arguments)) {
    const bool takes_text =
        found->command == Command::Print || found->command == Command::Image || found->command == Command::Pack;
    // If parsing failed for another reason, such as a missing value, there are no unknown names
    // and no word is found.
    auto word = takes_text ? TextTakenForOption(sub_arguments, sub.unknownOptionNames()) : std::nullopt;
    // Only where it is the TEXT or FILE the command is missing: with that
    // word left out, nothing else would be there to take its place.
    if (word) {
      QStringList without = sub_arguments;
      without.removeOne(*word);
      startup::CommandLineParser retry;
      add_command_options(retry);
      // pack -x --fit parses without its first word and has no FILE left, so the hint is given.
      // pack a.bmp --fti still has a.bmp, so the mistyped option gets the plain error.
      if (!retry.parse(without) || !retry.positionalArguments().isEmpty()) word.reset();
    }
    if (word) {
      const char* kind = found->command == Command::Print ? "TEXT" : "FILE";
      return UsageError(what + ": " + Quoted(*word) + " was read as an option; a " + kind +
                        " that starts with '-' goes after --: vuvictl " + what + " -- " + Quoted(*word));
    }
    return UsageError(what + ": " + startup::ParseErrorText(sub));
  }
  // Tested before the words are counted, so pack --help needs no FILE.
  if (sub.isSet(help)) return {ParsedCommandLine::Kind::Help, {}, CommandHelpText(*found, sub)};
  // Second collection; the checks that follow see both, so --port before the command and
  // --simulate after it are still found to clash.
  global_options.Collect(sub, invocation);
  if (invocation.simulate && invocation.port) return UsageError("--port and --simulate exclude each other");
  // An empty device would quietly mean COM2; "$PORT" left unset is a mistake.
  if (invocation.port && invocation.port->empty()) return UsageError("--port needs a device, e.g. /dev/ttyUSB0");

  const QStringList args = sub.positionalArguments();
  // The space is added only before a shape, so cls gives usage: vuvictl cls with nothing after it.
  const std::string usage = "usage: vuvictl " + what + (*found->shape ? " " : "") + found->shape;
  // An empty result means the count is right; otherwise the returned usage error is handed
  // straight to the caller.
  auto expect_count = [&](qsizetype count) -> std::optional<ParsedCommandLine> {
    if (args.size() == count) return std::nullopt;
    return UsageError(usage);
  };

  switch (invocation.command) {
    case Command::Reset:
    case Command::ClearScreen:
      if (auto error = expect_count(0)) return *error;
      break;

    case Command::Ports:
      if (auto error = expect_count(0)) return *error;
      invocation.json = sub.isSet(json);
      break;

    case Command::Keys:
      if (auto error = expect_count(0)) return *error;
      invocation.watch = sub.isSet(watch);
      if (sub.isSet(interval)) {
        // Refused rather than ignored, as an interval without --watch would have no effect.
        if (!invocation.watch) return UsageError("keys: --interval goes with --watch");
        const auto ms = ParseNumber(sub.value(interval), kMinWatchIntervalMs, kMaxWatchIntervalMs);
        if (!ms) {
          return UsageError("keys: --interval must be a number of milliseconds from " +
                            std::to_string(kMinWatchIntervalMs) + " to " + std::to_string(kMaxWatchIntervalMs) +
                            ", not " + Quoted(sub.value(interval)));
        }
        invocation.interval_ms = *ms;
      }
      break;

    case Command::Video: {
      if (auto error = expect_count(1)) return *error;
      if (args[0] == "normal") {
        invocation.inverse = false;
      } else if (args[0] == "inverse") {
        invocation.inverse = true;
      } else {
        return UsageError("video: expected normal or inverse, not " + Quoted(args[0]));
      }
      break;
    }

    case Command::CursorStyle: {
      if (auto error = expect_count(1)) return *error;
      // The accepted names and the list in the message both come from the vocabulary, so this case
      // names no style itself.
      if (const auto style = frontend::CursorStyleByName(args[0].toStdString())) {
        invocation.cursor_style = *style;
      } else {
        return UsageError("cursor-style: expected " + frontend::CursorStyleChoices() + ", not " + Quoted(args[0]));
      }
      break;
    }

    case Command::TextCursor:
    case Command::GraphicsCursor: {
      if (auto error = expect_count(2)) return *error;
      const auto x = ParseNumber(args[0], 0, kMaxCursorX);
      if (!x)
        return UsageError(what + ": X must be a number from 0 to " + std::to_string(kMaxCursorX) + ", not " +
                          Quoted(args[0]));
      const auto y = ParseNumber(args[1], 0, kMaxCursorY);
      if (!y)
        return UsageError(what + ": Y must be a number from 0 to " + std::to_string(kMaxCursorY) + ", not " +
                          Quoted(args[1]));
      // The range checks above have kept both numbers small enough for the cast to lose nothing.
      invocation.x = static_cast<std::uint8_t>(*x);
      invocation.y = static_cast<std::uint8_t>(*y);
      break;
    }

    case Command::Print:
      // Several words are refused rather than joined, as the spaces between them are gone by then.
      if (args.size() != 1) return UsageError(usage + " (quote a text with spaces)");
      invocation.text = args[0].toStdString();
      break;

    case Command::Graphics: {
      auto bytes = ParseHexBytes(args);
      if (!bytes)
        return UsageError("graphics: expected bytes as hex pairs such as \"ff 00 81\", got " + Quoted(args.join(' ')));
      // Reached without words, and also with blank ones such as " ", which ParseHexBytes skips.
      if (bytes->empty()) return UsageError(usage + " (at least one byte)");
      invocation.bytes = std::move(*bytes);
      break;
    }

    case Command::Image:
      if (auto error = expect_count(1)) return *error;
      invocation.file = args[0].toStdString();
      if (auto error = picture_options.Collect(sub, invocation.picture)) return UsageError(what + ": " + *error);
      invocation.changed = sub.isSet(changed);
      break;

    case Command::Text:
      if (args.size() != 1)
        return UsageError(usage + " (quote a text with spaces)");
      invocation.text = args[0].toStdString();
      invocation.clear = sub.isSet(clear);
      if (sub.isSet(row)) {
        // The rows are those of the cursor's Y, so the same limit is used. Without --row the field
        // keeps its default.
        const auto first_row = ParseNumber(sub.value(row), 0, kMaxCursorY);
        if (!first_row) {
          return UsageError("text: --row must be a number from 0 to " + std::to_string(kMaxCursorY) + ", not " +
                            Quoted(sub.value(row)));
        }
        invocation.row = *first_row;
      }
      break;

    case Command::Run:
      if (args.size() > 1) return UsageError(usage);
      // No FILE and - become the same value, so what reads the script has one case for standard
      // input.
      invocation.file = args.isEmpty() ? "-" : args[0].toStdString();
      invocation.keep_going = sub.isSet(keep_going);
      break;

    case Command::Pack: {
      if (auto error = expect_count(1)) return *error;
      invocation.file = args[0].toStdString();
      if (auto error = picture_options.Collect(sub, invocation.picture)) return UsageError(what + ": " + *error);
      const QString chosen = sub.value(format);
      if (chosen == "hex") {
        invocation.format = PackFormat::Hex;
      } else if (chosen == "c") {
        invocation.format = PackFormat::C;
      } else if (chosen == "bin") {
        invocation.format = PackFormat::Bin;
      } else if (chosen == "ascii") {
        invocation.format = PackFormat::Ascii;
      } else if (chosen == "png") {
        invocation.format = PackFormat::Png;
      } else {
        return UsageError("pack: --format must be hex, c, bin, ascii or png, not " + Quoted(chosen));
      }
      if (sub.isSet(output)) {
        invocation.output = sub.value(output).toStdString();
        // An empty output stands for standard output from here on, so an empty name typed by the
        // user has to be refused before - is turned into that same empty value.
        if (invocation.output.empty()) return UsageError("pack: --output needs a file name");
        // As for the picture, '-' is the standard stream.
        if (invocation.output == "-") invocation.output.clear();
      }
      break;
    }
  }

  ParsedCommandLine parsed;
  // Run is the kind for each command that was parsed, not for the run command alone.
  parsed.kind = ParsedCommandLine::Kind::Run;
  parsed.invocation = std::move(invocation);
  return parsed;
}

}  // namespace vuvi::cli
