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

#include "process/termination_signals.h"
#include "sim/gui/lcd_window.h"
#include "sim/kwelosim/options.h"
#include "sim/kwelosim/stdin_keys.h"
#include "sim/simulated_terminal.h"

namespace {

// The application object has to be chosen before Qt sees the arguments: a
// headless run, and asking for help, must not touch the display at all.
bool NeedsNoDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    for (const char* flag : {"--headless", "--help", "-h", "--help-all", "--version", "-v"}) {
      if (std::strcmp(arg, flag) == 0) return true;
    }
  }
  return false;
}

}  // namespace

// Without any display Qt would abort in its platform plugin.
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  using namespace vuvi::sim;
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
  std::unique_ptr<QCoreApplication> app;
  if (NeedsNoDisplay(argc, argv)) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else if (!DisplayAvailable()) {
    std::fputs("kwelosim: no display to show the window on; use --headless\n", stderr);
    return 2;
  } else {
    app = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("kwelosim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VUVI_VERSION));

  QString error;
  const auto options = ParseKwelosimOptions(QCoreApplication::arguments(), &error);
  if (!options) {
    std::fprintf(stderr, "kwelosim: %s\nTry 'kwelosim --help'.\n", qPrintable(error));
    return 2;
  }
  if (options->show_help) {
    std::fputs(qPrintable(options->help_text), stdout);
    return 0;
  }
  if (options->show_version) {
    std::printf("kwelosim %s\n", VUVI_VERSION);
    return 0;
  }

  SimulatedTerminal terminal(options->terminal);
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
  terminal.Stop();
  return exit_code != 0 ? exit_code : loop_result;
}
