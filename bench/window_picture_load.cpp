// The window's picture path in a process of its own, for picture_memory to
// measure: each file named is loaded through "Load Image", shown, and, when
// it is a bitmap, packed through "Print Image", with no terminal behind the
// window, so nothing waits on a line. Prints how many files loaded.
#include <QApplication>
#include <QPushButton>
#include <cstdio>

#include "window/main.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  vuvi::window::TForm1 form;
  form.SetTerminalOpener([](const std::string&, const kwelo::OpenOptions&) { return kwelo::AsyncOpenResult{}; });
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
    ++printed;
  }
  std::printf("%d of %d loaded, %d printed\n", loaded, argc - 1, printed);
  return 0;
}
