// The window's picture path in a process of its own, for picture_memory to
// measure: each file named is loaded through "Load Image", shown, and, when
// it is a bitmap, printed through "Print Image" to a terminal without a
// port whose clock runs fast, so an upload costs no waiting. Prints how many
// files loaded.
#include <QApplication>
#include <QPushButton>
#include <cerrno>
#include <cstdio>

#include "kwelo/async_terminal.h"
#include "library/terminal_state.h"
#include "window/main.h"

namespace {

// Every look at it is 50 ms later: the reply limit passes in a few looks.
class RushingClock final : public vuvi::link::Clock {
 public:
  std::int64_t CounterFrequency() override { return 1000; }
  std::int64_t Counter() override { return counter_ += 50; }
  std::uint32_t TickCount() override { return ticks_ += 50; }
  void SleepFor(std::chrono::nanoseconds) override {}

 private:
  std::atomic<std::int64_t> counter_ = 0;
  std::atomic<std::uint32_t> ticks_ = 0;
};

class NoPorts final : public vuvi::link::SerialSystem {
 public:
  vuvi::link::OpenResult Open(const std::string& path, const vuvi::link::LineSettings&,
                              const vuvi::link::PortTimeouts&) override {
    vuvi::link::OpenResult refused;
    refused.error = ENOENT;
    refused.message = path + ": no port";
    return refused;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  NoPorts serial;
  RushingClock clock;
  vuvi::window::TForm1 form;
  form.SetTerminalOpener([&serial, &clock](const std::string& path, const kwelo::OpenOptions& options) {
    kwelo::OpenResult opened = kwelo::detail::TerminalAccess::Open(path, options, serial, clock);
    kwelo::AsyncOpenResult result;
    result.error = opened.error;
    if (opened.terminal) result.terminal.emplace(kwelo::AsyncTerminal::Adopt(std::move(*opened.terminal)));
    return result;
  });
  QString chosen;
  int refused = 0;
  form.SetFileChooser([&chosen] { return chosen; });
  form.SetErrorReporter([&refused](const QString&) { ++refused; });
  form.SetDiagnostics([](const std::string&) {});
  form.show();
  QApplication::processEvents();

  int loaded = 0, printed = 0;
  auto* load = form.findChild<QPushButton*>(QStringLiteral("BTLoad"));
  auto* print = form.findChild<QPushButton*>(QStringLiteral("BTPrint"));
  for (int i = 1; i < argc; ++i) {
    chosen = QString::fromLocal8Bit(argv[i]);
    const int refused_before = refused;
    load->click();
    if (refused != refused_before) continue;
    ++loaded;
    form.repaint();
    QApplication::processEvents();
    if (form.Image1Picture().kind != vuvi::window::PictureKind::Bitmap) continue;
    print->click();
    while (form.CommandsPending() > 0)
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ++printed;
  }
  std::printf("%d of %d loaded, %d printed\n", loaded, argc - 1, printed);
  return 0;
}
