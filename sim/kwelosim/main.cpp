// kwelosim: the simulated display terminal as a program of its own, with a
// window (LCD, keypad, frames) or headless.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "link/simulator_registry.h"
#include "process/termination_signals.h"
#include "sim/gui/lcd_window.h"
#include "sim/kwelosim/options.h"
#include "sim/kwelosim/screen.h"
#include "sim/kwelosim/stdin_keys.h"
#include "sim/pty/registration.h"
#include "sim/simulated_terminal.h"
#include "startup/command_line.h"
#include "startup/qt_messages.h"

int main(int argc, char** argv) {
  using namespace vuvi::sim;
  vuvi::startup::RouteQtMessages("kwelosim");
  // Started in the background ("kwelosim ... &") it must not be stopped by
  // the shell for reading the terminal; such a read then fails with EIO
  // and the stdin key reader gives up.
  std::signal(SIGTTIN, SIG_IGN);
  // Started with standard input closed, the first descriptor opened (the
  // pty, a pipe) would take its number and the key reader would read it.
  if (::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF) {
    const int null_fd = ::open("/dev/null", O_RDONLY);  // takes the lowest number: 0
    if (null_fd > STDIN_FILENO) ::close(null_fd);
  }
  // The command line first: help, version and a usage error need no display,
  // and a mistake in it is worth more to hear about than a missing display.
  const QStringList arguments = vuvi::startup::ArgumentsOf(argc, argv);
  QString error;
  const auto options = ParseKwelosimOptions(arguments, &error);
  if (!options) {
    std::fputs(vuvi::startup::UsageErrorText("kwelosim", error.toStdString()).c_str(), stderr);
    return 2;
  }
  if (options->show_help) {
    std::fputs(qPrintable(options->help_text), stdout);
    return 0;
  }
  if (options->show_version) {
    std::fputs(vuvi::startup::VersionText("kwelosim").c_str(), stdout);
    return 0;
  }
  std::unique_ptr<QCoreApplication> app;
  if (options->headless) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else if (!vuvi::startup::DisplayAvailable(arguments)) {
    std::fputs("kwelosim: no display to show the window on; use --headless\n", stderr);
    return 2;
  } else {
    app = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("kwelosim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VUVI_VERSION));

  SimulatedTerminal terminal(options->terminal);
  std::unique_ptr<ScreenFile> screen;
  if (!options->screen_path.empty()) {
    // There before the device path is printed, and up to date before each reply.
    screen = std::make_unique<ScreenFile>(options->screen_path);
    if (const std::string error = screen->Write(terminal.Lcd()); !error.empty()) {
      std::fprintf(stderr, "kwelosim: %s\n", error.c_str());
      return 1;
    }
    terminal.SetLcdObserver([&screen](const LcdState& lcd) { screen->Update(lcd); });
  }
  for (std::uint8_t key : options->keys) {
    if (!terminal.PressKey(key))
      std::fprintf(stderr, "kwelosim: key buffer full, key %s dropped\n", KeyName(key).c_str());
  }
  int exit_code = 0;
  if (options->headless) {
    // With no window to show it, a line that is gone ends the program. Set
    // before serving starts, so that not even the first frame can slip by.
    terminal.SetChangeCallback([&terminal, &exit_code, app = app.get()] {
      if (terminal.IsRunning()) return;
      QMetaObject::invokeMethod(
          app,
          [&terminal, &exit_code] {
            std::fprintf(stderr, "kwelosim: %s; exiting\n",
                         terminal.HungUp() ? "the line was hung up (fault \"hangup\")" : "the line was lost");
            exit_code = 3;
            QCoreApplication::quit();
          },
          Qt::QueuedConnection);
    });
  }
  if (!vuvi::process::OnTerminationSignals([] { QCoreApplication::quit(); }))
    std::fprintf(stderr, "kwelosim: cannot catch signals; the link may stay behind on exit\n");
  std::string start_error;
  if (!terminal.Start(&start_error)) {
    std::fprintf(stderr, "kwelosim: %s\n", start_error.c_str());
    return 1;
  }
  // Known to the port lists before the device is printed: whoever waits
  // for that line finds it listed too. Serving goes on without.
  Registration registration;
  if (std::string why; !registration.Register(terminal.DevicePath(), vuvi::link::SimulatorDirectory(), &why)) {
    std::fprintf(stderr, "kwelosim: not listed among the ports: %s\n", why.c_str());
  }
  std::cout << terminal.DevicePath() << std::endl;  // flushed: scripts wait for this line
  if (!options->terminal.link_path.empty()) {
    std::fprintf(stderr, "kwelosim: %s -> %s\n", options->terminal.link_path.c_str(), terminal.DevicePath().c_str());
  }

  StdinKeys stdin_keys(terminal);
  std::unique_ptr<LcdWindow> window;
  if (!options->headless) {
    window = std::make_unique<LcdWindow>(terminal);
    window->show();
  }
  const int loop_result = app->exec();
  if (!window) terminal.SetChangeCallback(nullptr);
  window.reset();
  registration.Withdraw();
  terminal.Stop();
  terminal.SetLcdObserver(nullptr);
  return exit_code != 0 ? exit_code : loop_result;
}
