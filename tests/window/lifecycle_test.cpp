// Start-up, closing while a command runs, and the standard error report.
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cerrno>

#include "window_fixture.h"

using vuvi::window::TForm1;
using vuvi::window::testing::WindowUnderTest;

class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  // The port is open before the window is first drawn, and opened once only.
  void form_show_opens_the_port_once() {
    WindowUnderTest window;
    window.form->show();
    QVERIFY(window.form->PortOpen());
    QCOMPARE(window.form->DevicePath(), window.terminal->DevicePath());
    QVERIFY(window.diagnostics.empty());

    // A port that never opens, refused for lack of permission.
    std::atomic<int> opens = 0;
    TForm1 form;
    const auto refusal = [](const std::string& path) {
      return "cannot open " + path + ": Permission denied (serial ports belong to the group 'dialout': ...)";
    };
    form.SetTerminalOpener(vuvi::window::testing::RefusingOpener([&](const std::string& path) {
      ++opens;
      return kwelo::OpenError{kwelo::OpenError::Kind::System, EACCES, refusal(path)};
    }));
    std::vector<std::string> lines;
    form.SetDiagnostics([&](const std::string& line) { lines.push_back(line); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.hide();
    form.show();
    // Idle, the terminal looks for a hang-up now and then; it opens nothing.
    QTest::qWait(3 * vuvi::window::kHangUpCheck.count());
    QCOMPARE(opens.load(), 1);
    QVERIFY(!form.PortOpen());
    // Silent in the window; one line, the library's reason with its remedy.
    QCOMPARE(lines.size(), std::size_t{1});
    QCOMPARE(lines.front(), refusal("/dev/ttyS1"));

    // A click tries it again, quietly, and runs its steps without it.
    form.findChild<QPushButton*>(QStringLiteral("BTReset"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.CommandsPending() == 0, 5000);
    QCOMPARE(opens.load(), 2);
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("0 Byte: "));
    QCOMPARE(lines.size(), std::size_t{1});
  }

  // Closing while a command waits: the window stays until the command has
  // been answered and shown, then closes (once), and lets the port go.
  void closing_during_a_wait_waits_for_the_command() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    window.Find<QPushButton>("BTReset")->click();  // about 300 ms without a terminal
    QTRY_COMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    QVERIFY(!window.form->close());
    QVERIFY(window.form->isVisible());
    QTRY_VERIFY(!window.form->isVisible());
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("0 Byte: "));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(window.form->CommandsPending(), 0);
  }

  void closing_when_idle_closes_at_once() {
    WindowUnderTest window;
    window.Show();
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    QVERIFY(window.form->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!window.form->PortOpen());
    // The port is let go: a click after the close sends nothing.
    QVERIFY(window.Click("BTReset"));
    QTest::qWait(50);
    QCOMPARE(window.Received(), QStringList());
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
