// Start-up, nested exchanges during a reply wait, closing while a handler
// runs, and the standard error report.
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>

#include "link/clock.h"
#include "window_fixture.h"

using vuvi::window::TForm1;
using vuvi::window::testing::WindowUnderTest;

namespace {

// A port that never opens, refused for lack of permission.
class RefusingSerialSystem final : public vuvi::link::SerialSystem {
 public:
  int opens = 0;
  vuvi::link::OpenResult Open(const std::string& device_path) override {
    ++opens;
    return {nullptr, EACCES, "cannot open " + device_path + ": Permission denied"};
  }
};

}  // namespace

class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  // The port is open before the window is first drawn, and opened once only.
  void form_show_opens_the_port_once() {
    WindowUnderTest window;
    window.form->show();
    QVERIFY(window.form->Link().IsOpen());
    QVERIFY(window.diagnostics.empty());

    RefusingSerialSystem serial;
    vuvi::link::SystemClock clock;
    TForm1 form(serial, clock);
    std::vector<std::string> lines;
    form.SetDiagnostics([&](const std::string& line) { lines.push_back(line); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.hide();
    form.show();
    QCOMPARE(serial.opens, 1);
    // Silent in the window; one line names the device, the reason and the remedy.
    QCOMPARE(lines.size(), std::size_t{1});
    QVERIFY(lines.front().find("/dev/ttyS1") != std::string::npos);
    QVERIFY(lines.front().find("Permission denied") != std::string::npos);
    QVERIFY(lines.front().find("dialout") != std::string::npos);
  }

  // A click during a reply wait runs its whole exchange inside the wait; the
  // outer exchange then completes too.
  void a_click_during_a_wait_runs_nested() {
    WindowUnderTest window;
    window.Show();
    std::string error;
    QVERIFY(window.terminal->SetFaults("1:late=150ms", &error));
    bool nested_ran_inside = false;
    QString nested_reply;
    // Due at once: runs from the first message handling of the reply wait.
    QTimer::singleShot(0, window.form.get(), [&] {
      nested_ran_inside = window.form->HandlerRunning();
      window.Find<QPushButton>("BTCLS")->click();
      nested_reply = window.Text("LEmpfData");
    });
    window.Find<QPushButton>("BTReset")->click();
    QVERIFY(nested_ran_inside);
    QCOMPARE(window.Received(), (QStringList{"02 52 50", "02 43 41"}));
    // Which reply each wait takes depends on when the late one comes in (the
    // nested request purges the input, both replies may come in one read):
    // only that each wait ended with what it got is certain.
    const QRegularExpression trace(QStringLiteral("^\\d+ Byte: ([0-9A-F]{2} )*$"));
    QVERIFY2(trace.match(nested_reply).hasMatch(), qPrintable(nested_reply));
    QVERIFY2(trace.match(window.Text("LEmpfData")).hasMatch(), qPrintable(window.Text("LEmpfData")));
    QCOMPARE(window.Text("LSendData"), QStringLiteral("3 Byte: 02 43 41 "));
    QVERIFY(!window.form->HandlerRunning());
  }

  // A whole upload can run inside one exchange's wait, and the outer upload
  // still sends all of its chunks afterwards.
  void a_print_during_a_print_runs_nested() {
    WindowUnderTest window;
    window.Show();
    // Due at once: runs from the wait of the first chunk.
    QTimer::singleShot(0, window.form.get(), [&] { window.Find<QPushButton>("BTPrint")->click(); });
    window.Find<QPushButton>("BTPrint")->click();
    const QStringList frames = window.Received();
    QCOMPARE(frames.size(), 64);
    // Outer chunk 0, the whole nested upload, then the outer chunks 1 to 31.
    QCOMPARE(frames[1], frames[0]);
    QCOMPARE(frames[33], frames[2]);
    QCOMPARE(frames.mid(33), frames.mid(2, 31));
  }

  // Closing while a handler waits: the window stays until the handler has
  // returned, then closes (once).
  void closing_during_a_wait_waits_for_the_handler() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    bool visible_after_close = false;
    QTimer::singleShot(0, window.form.get(), [&] {
      window.form->close();
      visible_after_close = window.form->isVisible();
    });
    window.Find<QPushButton>("BTReset")->click();  // about 300 ms without a terminal
    QVERIFY(visible_after_close);
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("0 Byte: "));
    QTRY_VERIFY(!window.form->isVisible());
    QCOMPARE(closed.count(), 1);
  }

  void closing_when_idle_closes_at_once() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    QVERIFY(window.form->close());
    QCOMPARE(closed.count(), 1);
  }

  // The real error report: a stop box, the program's name as its caption,
  // the error text, an OK button.
  void the_error_report_is_a_stop_box() {
    WindowUnderTest window;
    window.form->SetErrorReporter(nullptr);
    window.Show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    std::function<void()> inspect = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(10, window.form.get(), inspect);
        return;
      }
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    };
    QTimer::singleShot(0, window.form.get(), inspect);
    QVERIFY(!window.form->LoadImage1(QStringLiteral("/tmp/picture.txt")));
    QCOMPARE(title, QCoreApplication::applicationName());
    QCOMPARE(title, QStringLiteral("window_lifecycle_test"));
    QVERIFY(text.contains(u".txt"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
};

QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
