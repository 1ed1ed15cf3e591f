// A thousand clicks on the window while pictures are being uploaded to the
// simulated terminal, as an impatient operator's clicks come: most land in
// a reply wait and queue behind whatever runs. The window must come through
// alive, the terminal must have received every frame whole, in click order,
// none twice or lost, and once all is done the traces must be those of the
// last exchange.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "window/picture_print.h"
#include "window_fixture.h"

using vuvi::window::testing::Frame;
using vuvi::window::testing::Hex;
using vuvi::window::testing::WindowUnderTest;

namespace {

constexpr int kClicks = 1000;

const char* const kControls[] = {
    "BTReset",      "BTCLS",        "RGDispModeItem0", "RGDispModeItem1", "SBUP",
    "SBDown",       "SBleft",       "sbrigth",         "BTSetTCursor",    "BSetGCursor",
    "RGCModeItem0", "RGCModeItem1", "RGCModeItem2",    "Button7",         "Button5",
};

}  // namespace

class ClicksTest : public QObject {
  Q_OBJECT

 private slots:
  void a_thousand_clicks_during_uploads() {
    QTemporaryDir dir;
    vuvi::sim::TerminalOptions options;
    // A terminal slower to answer than the window is to click: the clicks
    // land in reply waits and queue up.
    options.response_delay_ms = 10.0;
    options.log_path = dir.filePath(QStringLiteral("frames.log")).toStdString();
    WindowUnderTest window({}, options);
    window.Show();
    window.Find<QLineEdit>("EDSTR")->setText(QStringLiteral("Hallo"));
    QAbstractButton* print = window.Find<QAbstractButton>("BTPrint");
    QStringList upload;
    {
      const kwelo::DisplayImage image = *vuvi::window::PackForPrint(window.form->Image1Picture()).image;
      for (std::size_t offset = 0; offset < image.size(); offset += 16) {
        std::vector<std::uint8_t> chunk{'H'};
        for (std::size_t i = offset; i < std::min(image.size(), offset + 16); ++i) chunk.push_back(image[i]);
        upload << Frame(chunk);
      }
    }

    // What each click must put on the line, in click order, from the
    // window's values at the click.
    int x = 0, y = 0;
    QStringList expected;
    const auto frames_of = [&](QAbstractButton* button) {
      const QString name = button->objectName();
      if (button == print) {
        expected << upload;
      } else if (auto* item = qobject_cast<QRadioButton*>(button)) {
        if (item->isChecked()) return;  // only a change of selection sends
        const int index = name.right(1).toInt();
        if (name.startsWith(u"RGDispMode")) {
          expected << Frame({'M', static_cast<std::uint8_t>(index)});
        } else {
          expected << Frame({'K', std::array<std::uint8_t, 3>{0x00, 0x80, 0xFF}[index]});
        }
      } else if (name == u"SBUP") {
        y = std::max(0, y - 1);
      } else if (name == u"SBDown") {
        y = std::min(5, y + 1);
      } else if (name == u"SBleft") {
        x = std::max(0, x - 1);
      } else if (name == u"sbrigth") {
        x = std::min(84, x + 1);
      } else if (name == u"BTReset") {
        expected << Frame({'R'});
      } else if (name == u"BTCLS") {
        expected << Frame({'C'});
      } else if (name == u"BTSetTCursor") {
        expected << Frame({'S', static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
      } else if (name == u"BSetGCursor") {
        expected << Frame({'s', static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
      } else if (name == u"Button7") {
        expected << Frame({'P', 'H', 'a', 'l', 'l', 'o'});
      } else if (name == u"Button5") {
        expected << Frame({'T'});
      }
    };

    QRandomGenerator random(20261215);
    int done = 0, uploads = 0, most_queued = 0;
    const auto click = [&](QAbstractButton* button) {
      frames_of(button);
      if (button == print) ++uploads;
      button->click();
      most_queued = std::max(most_queued, window.form->CommandsPending());
      ++done;
    };
    // Each click comes as a timer event of its own. Whenever nothing runs,
    // an upload starts; while something runs, random clicks (a "Print
    // Image" among them now and then) queue behind it.
    std::function<void()> next_click = [&] {
      if (done >= kClicks) return;
      QTimer::singleShot(2, window.form.get(), [&] {
        if (window.form->CommandsPending() == 0 || random.bounded(50) == 0) {
          click(print);
        } else {
          click(window.Find<QAbstractButton>(kControls[random.bounded(int(std::size(kControls)))]));
        }
        next_click();
      });
    };
    next_click();
    QTRY_VERIFY_WITH_TIMEOUT(done == kClicks, 600'000);
    QVERIFY(window.Settle(600'000));
    qInfo("%d clicks, %d uploads among them, up to %d commands queued or running", done, uploads, most_queued);
    QVERIFY(most_queued > 1);

    // Every frame whole, in click order, none lost or twice.
    const QStringList received = window.Received();
    QCOMPARE(received.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      if (received[i] != expected[i]) {
        QFAIL(qPrintable(QStringLiteral("frame %1: %2, not %3").arg(i).arg(received[i], expected[i])));
      }
    }

    // The traces are the last exchange's: its frame and the terminal's reply to it.
    QCOMPARE(window.Text("LSendData"),
             QStringLiteral("%1 Byte: %2 ").arg(received.back().count(u' ') + 1).arg(received.back()));
    const auto records = window.terminal->Records();
    QCOMPARE(records.back().direction, vuvi::sim::FrameRecord::Direction::Sent);
    QCOMPARE(window.Text("LEmpfData"),
             QStringLiteral("%1 Byte: %2 ").arg(records.back().bytes.size()).arg(Hex(records.back().bytes)));

    // Alive: one more click works as on a fresh window.
    QVERIFY(window.form->isVisible());
    QVERIFY(window.Click("Button5"));
    QCOMPARE(window.Received().back(), QStringLiteral("02 54 56"));
    QCOMPARE(window.Received().size(), expected.size() + 1);
    QCOMPARE(window.Text("LSendData"), QStringLiteral("3 Byte: 02 54 56 "));
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("8 Byte: 07 00 00 00 00 00 00 07 "));
    QCOMPARE(window.Text("LKeyBuff"), QStringLiteral("00 00 00 00 00 "));

    // Nothing the terminal had to throw away.
    window.terminal->Stop();
    QFile log(dir.filePath(QStringLiteral("frames.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    QVERIFY2(!lines.contains("discarded"), lines.constData());
  }
};

QTEST_MAIN(ClicksTest)
#include "clicks_test.moc"
