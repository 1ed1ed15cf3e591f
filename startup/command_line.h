// The manners the three programs share on their command lines. Each checks
// its command line before anything else, also before Qt looks for a display:
// --help, --version and a usage error need none. VUVI_VERSION, the one
// version of all three, comes with this library.
#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace vuvi::startup {

// Qt's parser, knowing the names of the options it takes, so that a
// mistyped one is answered with the nearest. Options go in through these,
// not through a plain QCommandLineParser, or they are not among the names.
class CommandLineParser : public QCommandLineParser {
 public:
  bool addOption(const QCommandLineOption& option);
  bool addOptions(const QList<QCommandLineOption>& options);
  QCommandLineOption addVersionOption();
  // Every name of every option taken, in the order they were added.
  const std::vector<std::string>& OptionNames() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// argv as words, decoded as the locale's text; no application object needed.
QStringList ArgumentsOf(int argc, char* argv[]);

// "vuvi: MESSAGE" and "Try 'vuvi --help' for more information.", each a
// line. The program is named by its name, not by the path it was started by.
std::string UsageErrorText(std::string_view program, std::string_view message);

// What is wrong with a command line the parser refused, in the words of
// the programs' other usage errors: "unknown option '--prot' (did you mean
// '--port'?)", "missing value after '--port'" (Qt's own text without its
// capital and full stop).
std::string ParseErrorText(const CommandLineParser& parser);

// "vuvi 0.1.0" and a newline.
std::string VersionText(std::string_view program);

// The help text with Qt's first line (which names the path) replaced by
// usage_line, e.g. "Usage: vuvi [options]".
std::string HelpText(const QCommandLineParser& parser, std::string_view usage_line);

// Qt's own options of a windowed program (-platform, -display, -style ...),
// declared but hidden from the help: QApplication takes them out of the
// command line, which is checked before it exists. Single-dash words are
// read as long options, as Qt reads them.
void AcceptQtWindowOptions(CommandLineParser& parser);

// Whether a window can be shown at all: a display named in the environment
// (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM) or by -platform or -display.
bool DisplayAvailable(const QStringList& arguments);

}  // namespace vuvi::startup
