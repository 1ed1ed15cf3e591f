// Commands clicked while another one runs: each waits its turn and runs
// whole after it, in click order, with what it sends taken at the click;
// no reply goes to the wrong wait, no two uploads interleave, and closing
// the window lets the command under way end and drops the rest.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <cstdarg>
#include <memory>

#include "link/posix_serial.h"
#include "window/picture_print.h"
#include "window_fixture.h"

using vuvi::window::TForm1;
using vuvi::window::testing::Frame;
using vuvi::window::testing::WindowUnderTest;

namespace {

// The 32 graphics frames of a whole upload of this display image.
QStringList UploadFrames(const kwelo::DisplayImage& image) {
  QStringList frames;
  for (std::size_t offset = 0; offset < image.size(); offset += kwelo::kMaxGraphicsBytes) {
    std::vector<std::uint8_t> chunk{kwelo::letter::kGraphics};
    const std::size_t end = std::min(image.size(), offset + kwelo::kMaxGraphicsBytes);
    chunk.insert(chunk.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(end));
    frames << Frame(chunk);
  }
  return frames;
}

// Each exchange as the status panel showed it at its end: "sent | received".
struct ShownExchanges {
  QStringList exchanges;
  explicit ShownExchanges(WindowUnderTest& window) {
    QObject::connect(window.form.get(), &TForm1::ExchangeShown, window.form.get(),
                     [this, &window] { exchanges << window.Text("LSendData") + u'|' + window.Text("LEmpfData"); });
  }
};

// What the process asked of RTS, seen at the system call: this program's
// ioctl stands in front of the C library's, so the calls the library makes
// on the port come here first (a pseudo-terminal has no modem lines to
// look at afterwards).
std::atomic<int> rts_raises = 0;
std::atomic<bool> rts_raised = false;

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  using Ioctl = int (*)(int, unsigned long, void*);
  static const auto real = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
  if ((request == TIOCMBIS || request == TIOCMBIC) && argument &&
      (*static_cast<const int*>(argument) & TIOCM_RTS) != 0) {
    if (request == TIOCMBIS) ++rts_raises;
    rts_raised = request == TIOCMBIS;
  }
  return real(fd, request, argument);
}

class QueueTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  // During an upload's wait: the arrows act at once, the commands wait for
  // the whole upload and then go with the cursor values of their click;
  // every exchange gets its own reply.
  void a_click_during_an_upload_waits_for_it() {
    vuvi::sim::TerminalOptions options;
    options.response_delay_ms = 20.0;  // each chunk's wait long enough to click into
    WindowUnderTest window({}, options);
    window.Show();
    ShownExchanges shown(window);
    auto* bar = window.Find<QProgressBar>("ProgressBar1");

    window.Find<QPushButton>("BTPrint")->click();
    QTRY_VERIFY(bar->value() >= 5 * 16 && window.Text("LEmpfData") == u"Warte auf Antwort");
    for (int i = 0; i < 3; ++i) window.Find<QToolButton>("sbrigth")->click();
    QCOMPARE(window.Text("LXPos"), QStringLiteral("3"));
    window.Find<QPushButton>("BTCLS")->click();
    window.Find<QPushButton>("BTSetTCursor")->click();
    window.Find<QToolButton>("sbrigth")->click();
    QVERIFY2(bar->value() < 503, "the upload was over before the clicks");
    QCOMPARE(window.form->CommandsPending(), 3);
    QVERIFY(window.Settle());

    QStringList expected = UploadFrames(*vuvi::window::PackForPrint(window.form->Image1Picture()).image);
    expected << "02 43 41" << Frame({'S', 3, 0});
    QCOMPARE(window.Received(), expected);
    QCOMPARE(shown.exchanges.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const QString sent = QStringLiteral("%1 Byte: %2 ").arg(expected[i].count(u' ') + 1).arg(expected[i]);
      QCOMPARE(shown.exchanges[i], sent + QStringLiteral("|3 Byte: 02 00 02 "));
    }
    QCOMPARE(bar->value(), 503);
  }

  // A second "Print Image" during the first one's wait, with another picture
  // loaded between the two clicks: the first upload sends the picture of its
  // click, whole, then the second one the new picture, whole.
  void two_prints_in_a_row_never_interleave() {
    QImage black(84, 48, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString path = dir_.filePath(QStringLiteral("black.bmp"));
    QVERIFY(black.save(path, "BMP"));
    vuvi::sim::TerminalOptions options;
    options.response_delay_ms = 5.0;
    WindowUnderTest window({}, options);
    window.Show();
    const kwelo::DisplayImage first = *vuvi::window::PackForPrint(window.form->Image1Picture()).image;

    window.Find<QPushButton>("BTPrint")->click();
    QTRY_COMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    window.file_to_choose = path;
    window.Find<QPushButton>("BTLoad")->click();
    QVERIFY(window.errors.isEmpty());
    window.Find<QPushButton>("BTPrint")->click();
    QVERIFY(window.Settle());

    kwelo::DisplayImage all_black;
    all_black.fill(0xFF);
    QCOMPARE(window.Received(), UploadFrames(first) + UploadFrames(all_black));
    const vuvi::sim::LcdState lcd = window.terminal->Lcd();
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 84; ++x) {
        if (!lcd.Pixel(x, y)) QFAIL(qPrintable(QStringLiteral("LCD pixel %1,%2 is white").arg(x).arg(y)));
      }
    }
  }

  // A click during a wait that ends without a reply: the window stays live
  // (an arrow moves the cursor at once), the wait runs its full time, and
  // the queued command goes after it with the values of its click.
  void a_click_during_a_no_reply_wait() {
    WindowUnderTest window;
    window.Show();
    std::string error;
    QVERIFY(window.terminal->SetFaults("1:noreply", &error));
    ShownExchanges shown(window);

    window.Find<QPushButton>("BTReset")->click();
    QTRY_COMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    window.Find<QToolButton>("sbrigth")->click();
    QCOMPARE(window.Text("LXPos"), QStringLiteral("1"));
    window.Find<QPushButton>("BTSetTCursor")->click();
    window.Find<QToolButton>("sbrigth")->click();
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    QVERIFY(window.Settle());

    const QString cursor = Frame({'S', 1, 0});
    QCOMPARE(window.Received(), (QStringList{"02 52 50", cursor}));
    QCOMPARE(shown.exchanges, (QStringList{QStringLiteral("3 Byte: 02 52 50 |0 Byte: "),
                                           QStringLiteral("5 Byte: %1 |3 Byte: 02 00 02 ").arg(cursor)}));
    const auto records = window.terminal->Records();
    QCOMPARE(records.size(), std::size_t{3});  // the reset, unanswered; the cursor and its reply
    QVERIFY2(records[1].time - records[0].time >= std::chrono::milliseconds(300),
             "the queued command went before the wait was over");
  }

  // Closed during an upload with a command queued behind it: the upload
  // sends all its chunks, the queued command is dropped, the window closes
  // once, and the port is let go with RTS low.
  void closing_during_an_upload_ends_after_it() {
    vuvi::sim::TerminalOptions options;
    options.paced = true;  // each chunk takes the real line's time
    WindowUnderTest window({}, options);
    window.Show();
    const int raises_before = rts_raises;
    QSignalSpy closed(window.form.get(), &TForm1::Closed);
    auto* bar = window.Find<QProgressBar>("ProgressBar1");

    window.Find<QPushButton>("BTPrint")->click();
    QTRY_VERIFY(bar->value() >= 16);
    window.Find<QPushButton>("BTCLS")->click();
    QVERIFY(!window.form->close());
    QVERIFY(window.form->isVisible());
    QVERIFY2(bar->value() < 503, "the upload was over before the close");
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->isVisible(), 10'000);
    QCOMPARE(closed.count(), 1);

    const QStringList received = window.Received();
    QCOMPARE(received.size(), 32);
    QVERIFY(received.back().startsWith(u"0A 48 "));
    QCOMPARE(bar->value(), 503);
    QCOMPARE(rts_raises - raises_before, 32);
    QVERIFY(!rts_raised);
    // Let go: the next program has the port at once.
    QVERIFY(vuvi::link::PosixSerialSystem().Open(window.terminal->DevicePath()).port != nullptr);
    QTest::qWait(100);
    QCOMPARE(window.Received().size(), 32);
    QCOMPARE(closed.count(), 1);
  }
};

QTEST_MAIN(QueueTest)
#include "queue_test.moc"
