/*
 * Looks up the ports with kwelo::ListPorts and writes them as text or JSON. ListPortsCommand hands
 * the list it found to WritePortList, which writes a PortLine for each port or a single PortsJson
 * document. The list goes to one stream and messages to the other, so a notice does not mix with
 * the data.
 */
#include "cli/port_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/exit_status.h"

namespace vuvi::cli {

namespace {

QJsonValue Optional(const std::optional<std::string>& text) {
  return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

// A known false stays false in the JSON; null is kept for a value that is unknown or does not
// apply, so a reader must not treat the two alike.
QJsonValue Optional(const std::optional<bool>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

std::string PortLine(const kwelo::PortInfo& port) {
  std::string line = kwelo::Printable(port.path);
  if (port.stable_path) line += " (" + kwelo::Printable(*port.stable_path) + ")";
  return line + ": " + kwelo::DescribePort(port);
}

std::string PortsJson(const std::vector<kwelo::PortInfo>& ports) {
  QJsonArray list;
  for (const auto& port : ports) {
    list.append(QJsonObject{
        {"path", QString::fromStdString(port.path)},
        {"kind", port.kind == kwelo::PortKind::Simulated ? "simulated" : "serial"},
        {"stable_path", Optional(port.stable_path)},
        {"driver", Optional(port.driver)},
        {"vid", Optional(port.vid)},
        {"pid", Optional(port.pid)},
        {"manufacturer", Optional(port.manufacturer)},
        {"product", Optional(port.product)},
        {"serial", Optional(port.serial)},
        {"in_use_by", Optional(port.in_use_by)},
        {"console", Optional(port.console)},
        {"login", Optional(port.login)},
        {"served_by", Optional(port.served_by)},
        {"accessible", Optional(port.accessible)},
        {"description", QString::fromStdString(kwelo::DescribePort(port))},
    });
  }
  return QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
}

int WritePortList(const std::vector<kwelo::PortInfo>& ports, bool json, std::ostream& out, std::ostream& err) {
  if (json) {
    out << PortsJson(ports);
  } else {
    for (const auto& port : ports) out << PortLine(port) << '\n';
    // Finding nothing is no failure: the status stays kExitAccepted, and only the error stream
    // tells.
    if (ports.empty()) err << "vuvictl: no serial devices or simulated terminals found" << std::endl;
  }
  // Buffered text may fail only when it is written out, as on a full disk, so the flush has to
  // come before the stream is tested.
  out.flush();
  if (!out) {
    err << "vuvictl: cannot write to standard output" << std::endl;
    return kExitOutput;
  }
  return kExitAccepted;
}

int ListPortsCommand(bool json, std::ostream& out, std::ostream& err) {
  return WritePortList(kwelo::ListPorts(), json, out, err);
}

}  // namespace vuvi::cli
