/*
 * Renders the found serial ports as one line of text each or as a JSON array. The text form joins
 * path, identity, use and access, and replaces control characters in the strings it was given; the
 * JSON form keeps the strings and leaves escaping to Qt. The list goes to out and remarks go to
 * err, so a program reading out meets nothing but the list.
 */
#include "cli/port_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/exit_status.h"

namespace vuvi::cli {

namespace {

// USB strings and process names are whatever the device or the process
// chose: no control characters reach the user's terminal.
std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, count as
    // below 0x20 and become '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

std::string Identity(const kwelo::PortInfo& port) {
  std::vector<std::string> parts;
  if (port.driver) parts.push_back(Printable(*port.driver));
  // One known half is enough: vid 0403 alone shows as "USB 0403:?". Manufacturer and product
  // appear only as part of this entry.
  if (port.vid || port.pid) {
    std::string usb = "USB " + port.vid.value_or("?") + ":" + port.pid.value_or("?");
    for (const auto& name : {port.manufacturer, port.product})
      if (name) usb += " " + *name;
    parts.push_back(Printable(usb));
  }
  if (port.serial) parts.push_back("serial " + Printable(*port.serial));
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text.empty() ? "unknown device" : text;
}

std::string Use(const kwelo::PortInfo& port) {
  // Three states: unset is uncertain, empty is free, other text names the holder. The unset case
  // must come first, since the next line dereferences the optional.
  if (!port.in_use_by) return "no lock on it; other users' processes cannot be seen";
  if (port.in_use_by->empty()) return "free";
  return "in use by " + Printable(*port.in_use_by);
}

std::string Access(const kwelo::PortInfo& port) {
  if (!port.accessible) return "no device node";
  if (*port.accessible) return "you may open it";
  if (port.access_group.empty()) return "you may not open it";
  return "you may not open it (join the group '" + Printable(port.access_group) + "')";
}

// Null keeps "unknown" apart from "known but empty", which for in_use_by means free.
QJsonValue Optional(const std::optional<std::string>& text) {
  return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

std::string PortLine(const kwelo::PortInfo& port) {
  std::string line = Printable(port.path);
  if (port.stable_path) line += " (" + Printable(*port.stable_path) + ")";
  return line + ": " + Identity(port) + "; " + Use(port) + "; " + Access(port);
}

std::string PortsJson(const std::vector<kwelo::PortInfo>& ports) {
  QJsonArray list;
  for (const auto& port : ports) {
    list.append(QJsonObject{
        {"path", QString::fromStdString(port.path)},
        {"stable_path", Optional(port.stable_path)},
        {"driver", Optional(port.driver)},
        {"vid", Optional(port.vid)},
        {"pid", Optional(port.pid)},
        {"manufacturer", Optional(port.manufacturer)},
        {"product", Optional(port.product)},
        {"serial", Optional(port.serial)},
        {"in_use_by", Optional(port.in_use_by)},
        {"accessible", port.accessible ? QJsonValue(*port.accessible) : QJsonValue(QJsonValue::Null)},
    });
  }
  return QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
}

int WritePortList(const std::vector<kwelo::PortInfo>& ports, bool json, std::ostream& out, std::ostream& err) {
  if (json) {
    out << PortsJson(ports);
  } else {
    for (const auto& port : ports) out << PortLine(port) << '\n';
    // An empty list is still a success; JSON shows it as an empty array and needs no remark.
    if (ports.empty()) err << "vuvictl: no serial devices found" << std::endl;
  }
  // Buffered text may fail only when it is really written, so the stream is tested after the
  // flush.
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
