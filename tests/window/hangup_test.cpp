// The window when its device goes away and comes back, and when the program
// is told to end in the middle of an upload: over real pseudo-terminals.
#include <unistd.h>

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <filesystem>

#include "link/posix_serial.h"
#include "tests/support/cpu_time.h"
#include "tests/support/pty_peer.h"
#include "window/close_on_signal.h"
#include "window_fixture.h"

using vuvi::window::TForm1;
using vuvi::window::testing::WindowUnderTest;
using namespace std::chrono_literals;

namespace {

// A stable name for a device whose node changes, as /dev/serial/by-id/ is.
void PointTo(const std::string& link, const std::string& device) {
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
}

}  // namespace

class HangUpTest : public QObject {
  Q_OBJECT

 private slots:
  // Hung up while nothing is sent: the port is let go within a few looks,
  // said once, and the next click opens the name again.
  void hang_up_while_idle_lets_the_port_go_at_once() {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyIDLE")).toStdString();
    auto first = std::make_unique<vuvi::testing::PtyPeer>();
    PointTo(link, first->path());
    WindowUnderTest window(link);
    window.Show();
    QVERIFY(window.form->PortOpen());
    // Unplugged: the stable name goes with the device, as udev takes it
    // away (the pseudo-terminal's number may go to another program's).
    std::filesystem::remove(link);
    first->HangUp();
    // Said as the port is let go.
    QTRY_COMPARE_WITH_TIMEOUT(window.diagnostics.size(), std::size_t{1}, 5 * vuvi::window::kHangUpCheck.count());
    QVERIFY(!window.form->PortOpen());
    QTest::qWait(3 * vuvi::window::kHangUpCheck.count());
    QCOMPARE(window.diagnostics.size(), std::size_t{1});
    QVERIFY(window.diagnostics.front().find(link + ": device gone") == 0);

    vuvi::testing::PtyPeer second;
    PointTo(link, second.path());
    second.AnswerNextFrame({{0x02, 0x00, 0x02}});
    QVERIFY(window.Click("BTCLS"));
    QCOMPARE(vuvi::window::testing::Hex(second.Join()), QStringLiteral("02 43 41"));
    QVERIFY(window.form->PortOpen());
  }

  // The far end hangs up during chunk 25: the upload goes on to its end with
  // every remaining chunk unanswered, the window says so once, and those
  // waits cost next to no CPU. Once the device is back under the same name,
  // the next click works.

  void hang_up_mid_upload_then_the_device_comes_back() {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyTERMINAL")).toStdString();
    auto first = std::make_unique<vuvi::testing::PtyPeer>();
    PointTo(link, first->path());
    WindowUnderTest window(link);
    window.Show();
    QVERIFY(window.form->PortOpen());

    std::atomic<std::int64_t> cpu_at_hang_up{0};
    std::atomic<std::int64_t> hung_up_at{0};
    // Past the chunk's line time and turnaround: its reply is awaited.
    first->AnswerThenHangUp(24, 80ms, [&] {
      std::filesystem::remove(link);  // as udev takes the stable name away
      cpu_at_hang_up = vuvi::testing::OwnCpuTime().count();
      hung_up_at = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    QVERIFY(window.Click("BTPrint"));
    const auto cpu = vuvi::testing::OwnCpuTime().count() - cpu_at_hang_up;
    const auto wall = std::chrono::steady_clock::now().time_since_epoch().count() - hung_up_at;
    first->Join();

    QCOMPARE(window.Find<QProgressBar>("ProgressBar1")->value(), 503);
    QVERIFY2(window.Text("LSendData").startsWith(u"11 Byte: 0A 48 "), "the last chunk went out too");
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("0 Byte: "));
    QVERIFY2(wall > 7 * 300'000'000LL, "each of the 8 unanswered chunks waited its 300 ms");
    qInfo("CPU %.1f ms in %.1f ms", cpu / 1e6, wall / 1e6);
    QVERIFY2(cpu < wall / 20, qPrintable(QStringLiteral("CPU %1 ms in %2 ms").arg(cpu / 1e6).arg(wall / 1e6)));
    QCOMPARE(window.diagnostics.size(), std::size_t{1});
    QVERIFY(window.diagnostics.front().find(link + ": device gone") == 0);
    QVERIFY(!window.form->PortOpen());

    // Plugged in again, under another device node but the same name.
    vuvi::testing::PtyPeer second;
    PointTo(link, second.path());
    second.AnswerNextFrame({{0x02, 0x00, 0x02}});
    QVERIFY(window.Click("BTCLS"));
    QCOMPARE(vuvi::window::testing::Hex(second.Join()), QStringLiteral("02 43 41"));
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("3 Byte: 02 00 02 "));
    QVERIFY(window.form->PortOpen());
    QCOMPARE(window.diagnostics.size(), std::size_t{1});
  }

  // An adapter plugged in only after the window was started is used from
  // the next click on, without a word on stderr beyond the first.
  void a_device_plugged_in_later_is_found() {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyTERMINAL")).toStdString();
    WindowUnderTest window(link);
    window.Show();
    QVERIFY(!window.form->PortOpen());
    QCOMPARE(window.diagnostics.size(), std::size_t{1});

    vuvi::testing::PtyPeer peer;
    PointTo(link, peer.path());
    peer.AnswerNextFrame({{0x02, 0x00, 0x02}});
    QVERIFY(window.Click("BTReset"));
    QCOMPARE(vuvi::window::testing::Hex(peer.Join()), QStringLiteral("02 52 50"));
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("3 Byte: 02 00 02 "));
    QCOMPARE(window.diagnostics.size(), std::size_t{1});
  }

  // SIGTERM while an upload runs, with a command queued behind it: the
  // window closes as if closed by hand, once the exchange under way has
  // ended, sends no further chunk nor the queued command, and the port is
  // free for the next program at once.
  void sigterm_during_an_upload_closes_and_frees_the_port() {
    vuvi::sim::TerminalOptions options;
    options.paced = true;  // each chunk takes the real line's time
    WindowUnderTest window({}, options);
    QVERIFY(vuvi::window::CloseOnTerminationSignals(*window.form));
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    window.Show();
    const std::string device = window.terminal->DevicePath();

    QElapsedTimer since_signal;
    qint64 free_after_ms = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, window.form.get(), [&] {
      if (!since_signal.isValid() || free_after_ms >= 0) return;
      vuvi::link::PosixSerialSystem next_program;
      if (next_program.Open(device).port) free_after_ms = since_signal.elapsed();
    });
    watch.start(5);
    QTimer::singleShot(300, window.form.get(), [&] {
      since_signal.start();
      ::raise(SIGTERM);
    });
    window.Find<QPushButton>("BTPrint")->click();
    window.Find<QPushButton>("BTCLS")->click();

    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!window.form->isVisible());
    QTRY_VERIFY(free_after_ms >= 0);
    QVERIFY2(free_after_ms < 400, qPrintable(QString::number(free_after_ms)));
    const QStringList frames = window.Received();
    QVERIFY2(frames.size() > 1 && frames.size() < 32, qPrintable(QString::number(frames.size())));
    QVERIFY(frames.back().startsWith(u"12 48 "));
    QCOMPARE(window.form->CommandsPending(), 0);
  }

  // Told to end while the file dialog is open: the port is free at once,
  // the window closes when the dialog is gone.
  void sigterm_during_the_file_dialog_frees_the_port_at_once() {
    WindowUnderTest window;
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    window.Show();
    const std::string device = window.terminal->DevicePath();
    bool free_in_dialog = false, visible_in_dialog = false;
    window.form->SetFileChooser([&] {
      window.form->CloseForTermination();
      vuvi::link::PosixSerialSystem next_program;
      free_in_dialog = next_program.Open(device).port != nullptr;
      visible_in_dialog = window.form->isVisible();
      return QString();
    });
    window.Find<QPushButton>("BTLoad")->click();
    QVERIFY(free_in_dialog);
    QVERIFY(visible_in_dialog);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!window.form->isVisible());
  }
};

QTEST_MAIN(HangUpTest)
#include "hangup_test.moc"
