// A main window wired to an in-process simulated terminal, with the error
// report and the file dialog replaced so a test can run unattended. A click
// returns at once and its command runs on the terminal's thread: Settle()
// waits until every command clicked has been answered and shown.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kwelo/async_terminal.h"
#include "kwelo/trace.h"
#include "sim/simulated_terminal.h"
#include "window/main.h"

namespace vuvi::window::testing {

// "02 43 41": the bytes of a frame as the tests write them.
inline QString Hex(const std::vector<std::uint8_t>& bytes) {
  QStringList parts;
  for (std::uint8_t byte : bytes) parts << QString::fromStdString(kwelo::HexByte(byte));
  return parts.join(u' ');
}

// A request frame as it goes on the line: the length byte, the bytes, the
// XOR of all of them.
inline QString Frame(std::vector<std::uint8_t> bytes) {
  bytes.insert(bytes.begin(), static_cast<std::uint8_t>(bytes.size() + 1));
  std::uint8_t check = 0;
  for (std::uint8_t byte : bytes) check ^= byte;
  bytes.push_back(check);
  return Hex(bytes);
}

// The window's terminal with each open of a device put to `refuse` first:
// an error it gives is that open's failure, as if the system had said it,
// and the device is not touched.
using Refusal = std::function<std::optional<kwelo::OpenError>(const std::string& device_path)>;
inline TForm1::TerminalOpener RefusingOpener(Refusal refuse) {
  return [refuse = std::move(refuse)](const std::string& path, kwelo::OpenOptions options) {
    options.open_check = [refuse, window_check = options.open_check](const std::string& device_path) {
      std::optional<kwelo::OpenError> refused = refuse(device_path);
      if (!refused && window_check) refused = window_check(device_path);
      return refused;
    };
    return kwelo::AsyncTerminal::Open(path, options);
  };
}

struct WindowUnderTest {
  std::unique_ptr<sim::SimulatedTerminal> terminal;
  std::unique_ptr<TForm1> form;
  QStringList errors;      // what the error report was asked to show
  QString file_to_choose;  // what the file dialog "returns"
  std::vector<std::string> diagnostics;

  // device: empty for the simulated terminal, else a path the port opens instead.
  explicit WindowUnderTest(const std::string& device = {}, sim::TerminalOptions options = {}) {
    std::string path = device;
    if (device.empty()) {
      terminal = std::make_unique<sim::SimulatedTerminal>(options);
      std::string error;
      if (!terminal->Start(&error)) qFatal("simulated terminal: %s", error.c_str());
      path = terminal->DevicePath();
    }
    form = std::make_unique<TForm1>();
    form->SetDeviceOverride(path);
    form->SetErrorReporter([this](const QString& message) { errors << message; });
    form->SetFileChooser([this] { return file_to_choose; });
    form->SetDiagnostics([this](const std::string& line) { diagnostics.push_back(line); });
  }
  void Show() {
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("window not exposed");
  }

  template <typename T>
  T* Find(const char* name) const {
    T* widget = form->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }

  QString Text(const char* label_name) const { return Find<QLabel>(label_name)->text(); }

  // Until every command clicked has been answered and shown (false when
  // the time ran out); the window's events are handled meanwhile.
  [[nodiscard]] bool Settle(int timeout_ms = 60'000) const {
    return QTest::qWaitFor([this] { return form->CommandsPending() == 0; }, timeout_ms);
  }

  // A click on a button, and its command to its end.
  [[nodiscard]] bool Click(const char* name) const {
    Find<QAbstractButton>(name)->click();
    return Settle();
  }

  // Request frames the terminal has received, oldest first.
  QStringList Received() const {
    QStringList frames;
    for (const sim::FrameRecord& record : terminal->Records()) {
      if (record.direction == sim::FrameRecord::Direction::Received) frames << Hex(record.bytes);
    }
    return frames;
  }
};

}  // namespace vuvi::window::testing
