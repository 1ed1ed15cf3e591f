// vuvi: the window that drives the display terminal. By default it talks to
// what COM2 is on this machine (/dev/ttyS1); --port or VUVI_PORT name another
// device (COM1 to COM4 as /dev/ttyS0 to /dev/ttyS3, as vuvictl takes them),
// --simulate brings a simulated terminal along.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "frontend/console_port.h"
#include "frontend/device.h"
#include "frontend/simulation.h"
#include "kwelo/ports.h"
#include "sim/gui/lcd_window.h"
#include "startup/command_line.h"
#include "startup/qt_messages.h"
#include "window/close_on_signal.h"
#include "window/command_line.h"
#include "window/main.h"
#include "window/port_dialog.h"
#include "window/window_placement.h"

namespace {

// The window was laid out in the classic Windows look, colours included; a
// style the user asks for (-style, QT_STYLE_OVERRIDE) still wins.
bool StyleRequested(int argc, char* argv[]) {
  if (std::getenv("QT_STYLE_OVERRIDE")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-style") == 0 || std::strncmp(argv[i], "-style=", 7) == 0 ||
        std::strcmp(argv[i], "--style") == 0 || std::strncmp(argv[i], "--style=", 8) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  vuvi::startup::RouteQtMessages("vuvi");
  // Help, version and a usage error are answered before Qt looks for a display.
  const QStringList arguments = vuvi::startup::ArgumentsOf(argc, argv);
  const vuvi::window::WindowCommandLine command_line = vuvi::window::ParseWindowCommandLine(arguments);
  switch (command_line.kind) {
    case vuvi::window::WindowCommandLine::Kind::Help:
    case vuvi::window::WindowCommandLine::Kind::Version: std::cout << command_line.message << std::flush; return 0;
    case vuvi::window::WindowCommandLine::Kind::UsageError:
      std::cerr << vuvi::startup::UsageErrorText("vuvi", command_line.message) << std::flush;
      return 2;
    case vuvi::window::WindowCommandLine::Kind::Run: break;
  }
  if (!vuvi::startup::DisplayAvailable(arguments)) {
    std::cerr << "vuvi: no display to show the window on (DISPLAY is not set)" << std::endl;
    return 1;
  }

  const bool style_requested = StyleRequested(argc, argv);
  QApplication app(argc, argv);
  // No application name is set: error boxes carry the program file's name.
  QCoreApplication::setApplicationVersion(QStringLiteral(VUVI_VERSION));
  if (!style_requested) {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
      QApplication::setStyle(style);
      // Its button face is grey enough for the panels' white bevel edges to show.
      QApplication::setPalette(style->standardPalette());
    }
  }
  // Declared before the window, so it outlives the window's port.
  vuvi::frontend::Simulation simulation;
  vuvi::frontend::ChosenDevice chosen;
  if (command_line.simulate) {
    // As fast as the real line, so the upload can be watched.
    simulation = vuvi::frontend::StartSimulation(command_line.echo, /*paced=*/true);
    if (!simulation.terminal) {
      std::cerr << "vuvi: " << simulation.error << std::endl;
      return 1;
    }
    chosen.path = simulation.device;
  } else {
    const char* from_environment = std::getenv("VUVI_PORT");
    chosen = vuvi::frontend::ChooseDevice(
        command_line.port, from_environment ? std::optional<std::string>(from_environment) : std::nullopt);
  }
  const std::string& device = chosen.path;

  vuvi::window::TForm1 Form1;
  // A port someone else is on (the kernel console, a login) opens only when
  // --port names it; else the window starts without it, and the port
  // dialog says why.
  if (!command_line.simulate) {
    const vuvi::frontend::ConsoleVerdict verdict = vuvi::frontend::CheckConsolePort(device, chosen.source);
    if (verdict.refused) {
      Form1.SetRefusedDevice(device, verdict.message);
    } else if (!verdict.message.empty()) {
      std::cerr << "vuvi: " << verdict.message << std::endl;
    }
  }
  QApplication::setWindowIcon(Form1.windowIcon());  // the program's icon is the window's
  Form1.SetDeviceOverride(device);
  Form1.SetAdapterEcho(command_line.echo);
  // A port that does not open is said in a dialog over the window, which offers the devices found.
  vuvi::window::OfferPortsWhenOpenFails(Form1, [] { return kwelo::ListPorts(kwelo::PortScan{}); });
  // Closing the main window ends the run, even with the simulator's window open.
  QObject::connect(&Form1, &vuvi::window::TForm1::Closed, &app, &QCoreApplication::quit);
  if (!vuvi::window::CloseOnTerminationSignals(Form1)) {
    std::cerr << QCoreApplication::applicationName().toStdString() << ": cannot catch termination signals" << std::endl;
  }

  std::unique_ptr<vuvi::sim::LcdWindow> lcd;
  if (simulation.terminal) lcd = std::make_unique<vuvi::sim::LcdWindow>(*simulation.terminal);

  Form1.show();
  if (lcd) {
    // Beside the main window, which keeps the focus ("Reset" answers Enter).
    lcd->setAttribute(Qt::WA_ShowWithoutActivating);
    lcd->show();
    vuvi::window::PlaceBeside(*lcd, Form1);
    Form1.raise();
    Form1.activateWindow();
  }
  return app.exec();
}
