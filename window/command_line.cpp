/*
 * Turns the program's arguments into one WindowCommandLine. The options are declared first, then
 * parsed, then judged in a fixed order: parse errors, help, version, stray arguments, and last the
 * port and simulate values. The first case that applies decides the result, so moving a check
 * changes which answer a mixed command line gets.
 */
#include "window/command_line.h"

#include <QCommandLineParser>

#include "startup/command_line.h"

namespace vuvi::window {

namespace {

constexpr char kDescription[] =
    "Drives the Kwelo display terminal (Nokia 3310 LCD and key buffer) on a serial line at 9600 8E1.\n"
    "\n"
    "Exit status: 0 the window was closed; 1 no display, or the simulated terminal\n"
    "cannot start; 2 usage error.";

// Leaves kind at its default, which is UsageError; a different default in the header would turn
// these returns into something else.
WindowCommandLine UsageError(std::string message) {
  WindowCommandLine parsed;
  parsed.message = std::move(message);
  return parsed;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
  startup::CommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  startup::AcceptQtWindowOptions(parser);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption port(
      {QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("Serial device of the terminal, instead of what COM2 is here (/dev/ttyS1). "
                     "The environment variable VUVI_PORT does the same, except for the kernel console "
                     "or a terminal with a login on it, which only --port opens."),
      QStringLiteral("DEVICE"));
  const QCommandLineOption simulate(
      QStringLiteral("simulate"),
      QStringLiteral("Talk to a simulated terminal in this process and show its LCD and keypad."));
  const QCommandLineOption echo(
      QStringLiteral("echo"),
      QStringLiteral("The adapter hands back what it sends (RS-485): drop that echo before each reply."));
  parser.addOption(port);
  parser.addOption(simulate);
  parser.addOption(echo);

  // Comes before the help check, so --help beside an unknown option is still a usage error.
  if (!parser.parse(arguments)) return UsageError(startup::ParseErrorText(parser));
  if (parser.isSet(help)) {
    WindowCommandLine parsed;
    parsed.kind = WindowCommandLine::Kind::Help;
    parsed.message = startup::HelpText(parser, "Usage: vuvi [--port DEVICE | --simulate] [--echo]");
    return parsed;
  }
  if (parser.isSet(version)) {
    WindowCommandLine parsed;
    parsed.kind = WindowCommandLine::Kind::Version;
    parsed.message = startup::VersionText("vuvi");
    return parsed;
  }
  // Reached only without help or version: "--version extra" still yields the version text.
  if (!parser.positionalArguments().isEmpty()) {
    return UsageError("unexpected argument '" + parser.positionalArguments().front().toStdString() + "'");
  }
  WindowCommandLine parsed;
  parsed.kind = WindowCommandLine::Kind::Run;
  parsed.simulate = parser.isSet(simulate);
  parsed.echo = parser.isSet(echo);
  // Stays without a value when --port is absent, which keeps that case apart from an empty device
  // given as "--port=".
  if (parser.isSet(port)) parsed.port = parser.value(port).toStdString();
  // Comes before the empty check, so "--simulate --port=" reports the conflict, not the missing
  // device.
  if (parsed.simulate && parsed.port) return UsageError("--port and --simulate exclude each other");
  // An empty device would quietly mean COM2; "$PORT" left unset is a mistake.
  if (parsed.port && parsed.port->empty()) return UsageError("--port needs a device, e.g. /dev/ttyUSB0");
  return parsed;
}

}  // namespace vuvi::window
