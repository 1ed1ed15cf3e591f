// A thousand clicks on the window while pictures are being uploaded
// to the simulated terminal: each lands inside whatever reply wait is under
// way and runs nested there, as an impatient operator's clicks do. The
// window must come through alive, the terminal must have received every
// frame whole and none twice or lost, and once all is done the traces must
// be those of the last exchange.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "commands/picture.h"
#include "window_fixture.h"

using vuvi::window::testing::Hex;
using vuvi::window::testing::WindowUnderTest;

namespace {

constexpr int kClicks = 1000;
// Handlers nested at most this deep: a click lands in the wait of an
// upload's chunk (or of another click's exchange), never deeper, so that
// nested waits cannot pile up without end.
constexpr int kMaxDepth = 2;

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
    // A terminal slower to answer than the tool is to send: a reply is still
    // on its way when a click nested in its wait sends a request, and is not
    // thrown away by it (it goes to the nested exchange, which reads first).
    // Answered at once, each nested click would cost the interrupted wait
    // its whole time limit.
    options.response_delay_ms = 50.0;
    options.log_path = dir.filePath(QStringLiteral("frames.log")).toStdString();
    WindowUnderTest window({}, options);
    window.Show();
    window.Find<QLineEdit>("EDSTR")->setText(QStringLiteral("Hallo"));
    QAbstractButton* print = window.Find<QAbstractButton>("BTPrint");

    QRandomGenerator random(20261215);
    int depth = 0, done = 0, max_depth = 0, uploads = 0;
    int frames = 0;  // what the clicks must have put on the line
    const auto click = [&](QAbstractButton* button) {
      max_depth = std::max(max_depth, ++depth);
      if (button == print) {
        ++uploads;
        frames += vuvi::commands::kUploadChunks;
      } else if (auto* item = qobject_cast<QRadioButton*>(button)) {
        frames += item->isChecked() ? 0 : 1;  // only a change of selection sends
      } else if (!qobject_cast<QToolButton*>(button)) {
        frames += 1;  // the arrows only step the cursor
      }
      button->click();
      --depth;
      ++done;
    };
    // Each click comes as a timer event of its own, handled wherever the
    // window handles its messages: in the reply waits. The next one is set
    // before a click runs, so it can land inside that click's waits.
    // Whenever nothing runs, an upload starts; while one runs, random
    // clicks (a "Print Image" among them now and then) land in the waits of
    // its chunks.
    std::function<void()> next_click = [&] {
      if (done + depth >= kClicks) return;
      QTimer::singleShot(2, window.form.get(), [&] {
        next_click();
        if (depth >= kMaxDepth || done + depth >= kClicks) return;
        if (depth == 0 || random.bounded(50) == 0) {
          click(print);
        } else {
          click(window.Find<QAbstractButton>(kControls[random.bounded(int(std::size(kControls)))]));
        }
      });
    };
    next_click();
    QTRY_VERIFY_WITH_TIMEOUT(done == kClicks, 600'000);
    qInfo("%d clicks, %d uploads among them, handlers nested up to %d deep", done, uploads, max_depth);
    QVERIFY(max_depth > 1);

    // The send trace is the last frame's; the receive trace, that of the
    // reply wait that ended last (an outer one resumes after a nested
    // exchange and shows its own), agrees with the result it gave.
    QCOMPARE(
        window.Text("LSendData"),
        QStringLiteral("%1 Byte: %2 ").arg(window.Received().back().split(u' ').size()).arg(window.Received().back()));
    const QStringList shown = window.Text("LEmpfData").split(u' ', Qt::SkipEmptyParts);
    QVERIFY(shown.size() >= 2 && shown[1] == u"Byte:");
    std::vector<vuvi::link::Byte> kept;
    for (qsizetype i = 2; i < shown.size(); ++i)
      kept.push_back(static_cast<vuvi::link::Byte>(shown[i].toUInt(nullptr, 16)));
    QCOMPARE(shown[0].toULongLong(), kept.size());
    QCOMPARE(vuvi::link::ReplyResult(kept, kept.size()), window.form->Link().LastResult());

    // Alive: one more click works as on a fresh window.
    QVERIFY(window.form->isVisible());
    QVERIFY(!window.form->HandlerRunning());
    window.Find<QPushButton>("Button5")->click();
    frames += 1;
    const QStringList received = window.Received();
    QCOMPARE(received.size(), frames);
    QCOMPARE(received.back(), QStringLiteral("02 54 56"));
    QCOMPARE(window.Text("LSendData"), QStringLiteral("3 Byte: 02 54 56 "));
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("8 Byte: 07 00 00 00 00 00 00 07 "));
    QCOMPARE(window.Text("LKeyBuff"), QStringLiteral("00 00 00 00 00 "));

    // Whole frames only, and nothing the terminal had to throw away.
    for (const vuvi::sim::FrameRecord& record : window.terminal->Records()) {
      if (record.direction != vuvi::sim::FrameRecord::Direction::Received) continue;
      const auto& f = record.bytes;
      QVERIFY2(f.size() >= 3 && f.size() == std::size_t{f[0]} + 1 && vuvi::link::CheckByte(f, f.size() - 1) == f.back(),
               qPrintable(Hex(f)));
    }
    window.terminal->Stop();
    QFile log(dir.filePath(QStringLiteral("frames.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    QVERIFY2(!lines.contains("discarded"), lines.constData());
  }
};

QTEST_MAIN(ClicksTest)
#include "clicks_test.moc"
