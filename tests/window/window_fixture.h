// A main window wired to an in-process simulated terminal, with the error
// report and the file dialog replaced so a test can run unattended.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>

#include "link/frame.h"
#include "sim/simulated_terminal.h"
#include "window/main.h"

namespace vuvi::window::testing {

// "02 43 41": the bytes of a frame as the tests write them.
inline QString Hex(const std::vector<std::uint8_t>& bytes) {
  QStringList parts;
  for (std::uint8_t byte : bytes) parts << QString::fromStdString(link::ByteToHex(byte));
  return parts.join(u' ');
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
