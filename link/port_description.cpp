/*
 * Builds a port's one-line description from three independent parts: what the device is, who uses
 * it and whether it may be opened. Unset optional fields are worded differently from empty or
 * false ones where the difference matters to the reader. Text that comes from the device or from
 * processes passes through Printable before it is shown.
 */
#include "link/port_description.h"

#include <algorithm>
#include <vector>

namespace vuvi::link {

namespace {

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// The processes of a "; "-joined list.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < list.size();) {
    // At the last entry find gives npos, which min turns into the list's size; start then lands
    // beyond the end and stops the loop. "a; bc" yields "a" at 0 and "bc" at 3, then start is 7.
    const std::size_t end = std::min(list.find("; ", start), list.size());
    parts.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  return parts;
}

std::string Identity(const SerialPortInfo& port) {
  if (port.kind == kwelo::PortKind::Simulated) {
    return "simulated terminal" + (port.served_by ? " (" + Printable(*port.served_by) + ")" : std::string());
  }
  std::vector<std::string> parts;
  if (port.driver) parts.push_back(Printable(*port.driver));
  // One known id is enough for the USB part; the other then shows as "?".
  if (port.vid || port.pid) {
    std::string usb = "USB " + port.vid.value_or("?") + ":" + port.pid.value_or("?");
    for (const auto& name : {port.manufacturer, port.product})
      if (name) usb += " " + *name;
    parts.push_back(Printable(usb));
  }
  if (port.serial) parts.push_back("serial " + Printable(*port.serial));
  return parts.empty() ? "unknown device" : Joined(parts, ", ");
}

std::string Use(const SerialPortInfo& port) {
  std::vector<std::string> parts;
  if (port.console.value_or(false)) parts.push_back("kernel console");
  const std::string login = port.login.value_or("");
  if (!login.empty()) parts.push_back("login on it (" + Printable(login) + ")");
  // A getty seen holding the device is the login already named.
  const std::vector<std::string> on_it = Split(login);
  std::vector<std::string> users;
  for (const std::string& user : Split(port.in_use_by.value_or(""))) {
    // Compared as whole raw strings, before Printable, so a process is dropped only if both lists
    // spell it identically.
    if (std::find(on_it.begin(), on_it.end(), user) == on_it.end()) users.push_back(user);
  }
  if (!users.empty()) parts.push_back("in use by " + Printable(Joined(users, "; ")));
  if (!parts.empty()) return Joined(parts, "; ");
  // Unset means the users could not be determined, so only a set but empty in_use_by is reported
  // as free.
  if (!port.in_use_by) return "no lock on it; other users' processes cannot be seen";
  return "free";
}

std::string Access(const SerialPortInfo& port) {
  // Must come first: the next line dereferences the optional.
  if (!port.accessible) return "no device node";
  if (*port.accessible) return "you may open it";
  if (port.access_group.empty()) return "you may not open it";
  return "you may not open it (join the group '" + Printable(port.access_group) + "')";
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // The cast keeps bytes from 0x80 up, such as UTF-8 sequences, from comparing as negative where
    // char is signed and turning into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

std::string DescribePort(const SerialPortInfo& port) {
  return Identity(port) + "; " + Use(port) + "; " + Access(port);
}

bool Claimed(const SerialPortInfo& port) {
  // Unknown counts as unclaimed here, even where Use says that other users' processes cannot be
  // seen.
  return port.console.value_or(false) || !port.login.value_or("").empty() || !port.in_use_by.value_or("").empty();
}

}  // namespace vuvi::link
