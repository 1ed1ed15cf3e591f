/*
 * Declares the options of kwelosim, parses the arguments and checks the values before anything is
 * opened or served. The checks run in a fixed order and the first failure ends the parse with a
 * message in *error and an empty result. Help and version return early, ahead of the value checks.
 * What passes is copied into KwelosimOptions, from which main builds the terminal, the screen file
 * and the first key presses.
 */
#include "sim/kwelosim/options.h"

#include <QCommandLineParser>

#include "sim/model/key_codes.h"
#include "sim/protocol/fault_schedule.h"
#include "startup/command_line.h"

namespace vuvi::sim {

std::optional<KwelosimOptions> ParseKwelosimOptions(const QStringList& arguments, QString* error) {
  startup::CommandLineParser parser;
  // The exit statuses are returned by main and the key names are read by KeyCodeFromName, so a
  // change in either place has to be repeated in this text.
  parser.setApplicationDescription(
      "Simulated Kwelo display terminal on a pseudo-terminal. Prints the device path to\n"
      "use, then serves until killed or until its window is closed.\n"
      "Key names (for --key and for lines on standard input): 0-9, *, #, up, down,\n"
      "left, right, ok, or 0xHH for any other code. The word \"screen\" on standard\n"
      "input prints the LCD: 48 lines of 84 characters, '#' dark and '.' light.\n"
      "Fault spec: RULE[,RULE...] with RULE = [WHEN:]FAULT, WHEN = N | N-M | N- | * | */K\n"
      "(frames counted from 1), FAULT = noreply | badcheck | status=HH | split=P[@Gms]\n"
      "| late[=Dms] | extra[=HEX] | garbage[=HEX] | hangup. Example:\n"
      "  --fault \"3:noreply,5:status=07,*/10:split=2@10ms\"\n"
      "\n"
      "Exit status: 0 stopped by SIGINT, SIGTERM or SIGHUP, or the window closed;\n"
      "1 cannot start (pseudo-terminal, --link, --log, --screen); 2 usage error, or no\n"
      "display without --headless; 3 the line was hung up or lost (--headless).");
  startup::AcceptQtWindowOptions(parser);
  const QCommandLineOption help({"h", "help"}, "Displays this help.");
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption link(
      {"l", "link"}, "Make PATH a symbolic link to the device (not one that another running kwelosim serves).", "PATH");
  const QCommandLineOption paced("paced",
                                 "Take the time of the real line: 1.15 ms per byte, replies after the "
                                 "host's turnaround.");
  const QCommandLineOption headless("headless", "No window; needs no display. Keys can be typed on standard input.");
  const QCommandLineOption log("log", "Append every frame to FILE as a line of hex.", "FILE");
  const QCommandLineOption fault("fault", "Put faults on the line (see above).", "SPEC");
  const QCommandLineOption key("key", "Press KEY before serving (repeat for more, at most 5 are kept).", "KEY");
  const QCommandLineOption delay("response-delay",
                                 "Wait MS milliseconds before each reply (default: the host's "
                                 "turnaround when paced, none otherwise).",
                                 "MS");
  const QCommandLineOption echo("echo",
                                "Play an RS-485 adapter that hears itself: every byte received is sent "
                                "back as it arrives, so each request comes back before its reply.");
  const QCommandLineOption screen("screen",
                                  "Keep the LCD in FILE as an 84 x 48 PNG picture, replaced whole after "
                                  "each frame that changes it.",
                                  "FILE");
  parser.addOptions({link, paced, headless, log, fault, key, delay, echo, screen});

  // An unknown option or a missing value ends here, even when --help is given too.
  if (!parser.parse(arguments)) {
    *error = QString::fromStdString(startup::ParseErrorText(parser));
    return std::nullopt;
  }
  KwelosimOptions options;
  options.show_help = parser.isSet(help);
  options.show_version = parser.isSet(version);
  options.help_text = QString::fromStdString(startup::HelpText(parser, "Usage: kwelosim [options]"));
  // The other fields keep their defaults here. "--help --key nonsense" therefore shows the help
  // and does not complain about the key.
  if (options.show_help || options.show_version) return options;
  if (!parser.positionalArguments().isEmpty()) {
    *error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
    return std::nullopt;
  }
  // An empty value is a variable left unset in a script, never a choice.
  for (const auto& [option, what] :
       {std::pair{&link, "a path"}, std::pair{&log, "a file"}, std::pair{&screen, "a file"},
        std::pair{&fault, "a spec such as 3:noreply"}}) {
    // isSet tells "--screen=" from no --screen at all. Further on an empty string means the option
    // was not given, so without this test the picture would silently not be written. The last of
    // the option's names is its long one: "l", "link" gives "--link needs a path". --key and
    // --response-delay are not in the list because their own checks below refuse an empty value.
    if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
      *error = QStringLiteral("--%1 needs %2").arg(option->names().back(), QLatin1String(what));
      return std::nullopt;
    }
  }
  options.headless = parser.isSet(headless);
  options.terminal.paced = parser.isSet(paced);
  options.terminal.echo = parser.isSet(echo);
  options.screen_path = parser.value(screen).toStdString();
  options.terminal.link_path = parser.value(link).toStdString();
  options.terminal.log_path = parser.value(log).toStdString();
  options.terminal.fault_spec = parser.value(fault).toStdString();
  // The parsed schedule is dropped and only the text is kept in the options. Parsing here makes a
  // bad spec a usage error, with exit status 2, before the terminal is created.
  if (std::string why;
      !options.terminal.fault_spec.empty() && !FaultSchedule::Parse(options.terminal.fault_spec, &why)) {
    *error = QStringLiteral("--fault: %1").arg(QString::fromStdString(why));
    return std::nullopt;
  }
  // Without the option response_delay_ms is not touched, which keeps the default apart from an
  // explicit 0.
  if (parser.isSet(delay)) {
    bool ok = false;
    const double ms = parser.value(delay).toDouble(&ok);
    // Written as a negated range so that NaN is refused as well: both comparisons are false for
    // it, while a test for "below 0 or above 600000" would let it through. Fractions are accepted,
    // so 2.5 passes; the upper limit is ten minutes.
    if (!ok || !(ms >= 0.0 && ms <= 600000.0)) {
      *error =
          QStringLiteral("--response-delay wants milliseconds from 0 to 600000, not \"%1\"").arg(parser.value(delay));
      return std::nullopt;
    }
    options.terminal.response_delay_ms = ms;
  }
  // Keys are kept in the order given, and repeats count. Their number is not limited here: with
  // six --key options all six are stored, and main reports the one the full buffer drops.
  for (const QString& name : parser.values(key)) {
    const auto code = KeyCodeFromName(name.toStdString());
    if (!code) {
      *error = QStringLiteral("unknown key \"%1\" (0-9, *, #, up, down, left, right, ok or 0xHH)").arg(name);
      return std::nullopt;
    }
    options.keys.push_back(*code);
  }
  return options;
}

}  // namespace vuvi::sim
