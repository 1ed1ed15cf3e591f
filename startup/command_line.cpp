/*
 * Turns the command line into words and puts the parser's errors, version and help into the
 * program's own wording. The parser notes option names as they are added, so that ParseErrorText
 * can suggest a near match for a mistyped one. AcceptQtWindowOptions has to run before parsing, or
 * Qt's own window options would be reported as unknown. DisplayAvailable looks at the raw words
 * and needs no parser.
 */
#include "startup/command_line.h"

#include <cstdlib>

#include "startup/nearest_word.h"

namespace vuvi::startup {

namespace {

// Qt's options that take a value, and those that do not (QGuiApplication's
// and QApplication's, X11's included).
constexpr const char* kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger", "dialogs", "fontengine"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

bool CommandLineParser::addOption(const QCommandLineOption& option) {
  // Names are noted only once Qt has accepted the option, so a refused duplicate is not entered
  // twice.
  if (!QCommandLineParser::addOption(option)) return false;
  for (const QString& name : option.names()) names_.push_back(name.toStdString());
  return true;
}

bool CommandLineParser::addOptions(const QList<QCommandLineOption>& options) {
  bool all = true;
  // addOption stands left of the && so that one refusal does not keep the later options from being
  // added.
  for (const QCommandLineOption& option : options) all = addOption(option) && all;
  return all;
}

QCommandLineOption CommandLineParser::addVersionOption() {
  const QCommandLineOption option = QCommandLineParser::addVersionOption();
  // Qt adds this option through its own addOption, not the one above, so its names are noted here.
  for (const QString& name : option.names()) names_.push_back(name.toStdString());
  return option;
}

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList words;
  for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  return words;
}

std::string UsageErrorText(std::string_view program, std::string_view message) {
  std::string text(program);
  text.append(": ").append(message).append("\nTry '").append(program).append(" --help' for more information.\n");
  return text;
}

std::string ParseErrorText(const CommandLineParser& parser) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    // Long names only: any one letter is a single edit from any other.
    std::vector<std::string> long_names;
    for (const std::string& name : parser.OptionNames()) {
      if (name.size() > 1) long_names.push_back(name);
    }
    std::string text = unknown.size() == 1 ? "unknown option" : "unknown options";
    for (qsizetype i = 0; i < unknown.size(); ++i) {
      const std::string name = unknown[i].toStdString();
      // Named as it is written, so that it reads like the suggestion beside it.
      const std::string written = (name.size() == 1 ? "-" : "--") + name;
      text += (i ? ", '" : " '") + written + "'" + DidYouMean(name, long_names, "--");
    }
    return text;
  }
  // With no unknown option, Qt's sentence is trimmed to fit after "program: ": "Missing value
  // after '--port'." becomes "missing value after '--port'".
  QString text = parser.errorText();
  if (text.endsWith(u'.')) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text.toStdString();
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " " VUVI_VERSION "\n";
}

std::string HelpText(const QCommandLineParser& parser, std::string_view usage_line) {
  const QString text = parser.helpText();
  const qsizetype end = text.indexOf(u'\n');
  // Swaps Qt's first line for usage_line; mid(end) starts at the newline, so the break after it is
  // kept.
  return std::string(usage_line) + (end < 0 ? std::string("\n") : text.mid(end).toStdString());
}

void AcceptQtWindowOptions(CommandLineParser& parser) {
  // Qt's options are customarily written with one dash; by default -platform would be read as a
  // cluster of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const char* name : kQtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

bool DisplayAvailable(const QStringList& arguments) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    if (value && *value) return true;
  }
  for (const QString& word : arguments) {
    // Words after a bare -- are positional, even if they look like options.
    if (word == QLatin1String("--")) break;
    for (const char* option : {"platform", "display"}) {
      for (const QString& dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
        const QString name = dashes + QLatin1String(option);
        // Takes "-platform" or "--display=:1", but not "-platformtheme", which merely begins
        // alike.
        if (word == name || word.startsWith(name + u'=')) return true;
      }
    }
  }
  return false;
}

}  // namespace vuvi::startup
