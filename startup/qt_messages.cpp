#include "startup/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace vuvi::startup {

namespace {

const char* routed_program = "";

void WriteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt's own layout of a message (its category first, or whatever
  // QT_MESSAGE_PATTERN asks for), then ours around it, in one write so that
  // messages of two threads do not interleave within a line.
  const std::string lines = PrefixedLines(routed_program, qFormatLogMessage(type, context, message).toStdString());
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void RouteQtMessages(const char* program) {
  routed_program = program;
  qInstallMessageHandler(WriteQtMessage);
}

std::string PrefixedLines(std::string_view program, std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) out.append(program).append(": ").append(line).append("\n");
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace vuvi::startup
