// The windows on a laptop's screen of 1280 x 800 pixels: the simulated
// terminal's window beside the main window and inside the screen, and a
// picture file dialog whose columns can be read.
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "sim/gui/lcd_window.h"
#include "window/window_placement.h"
#include "window_fixture.h"

using vuvi::window::PairPlacement;
using vuvi::window::PlacePair;
using vuvi::window::testing::WindowUnderTest;

// The pure arithmetic of PlacePair is checked with a table of rectangles, then the real windows
// are measured on the screen that initTestCase insists on.
class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Qt's file dialog keeps its columns in Qt's settings: a fresh, empty set
    // here, not the user's nor an earlier run's.
    QVERIFY(settings_.isValid());
    // setPath has no effect on QSettings objects that already exist, so both formats are
    // redirected before the first window or dialog is built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    // The real-window tests rely on this size. A failure here makes Qt Test skip the test
    // functions.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));
  }

  void place_pair_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("other");
    QTest::addColumn<int>("min_width");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("main_to");
    QTest::addColumn<QRect>("other_to");
    const QRect screen(0, 0, 1280, 800);
    // The gap is 8 pixels: 0 + 640 + 8 = 648, and 648 + 400 = 1048 still fits into 1280.
    QTest::newRow("room on the right") << QRect(0, 100, 640, 480) << QSize(400, 300) << 200 << screen << QPoint(0, 100)
                                       << QRect(648, 100, 400, 300);
    // On the right the other window would end at 1248 + 400 = 1648; on the left it starts at 600 -
    // 8 - 400 = 192.
    QTest::newRow("room on the left only") << QRect(600, 100, 640, 480) << QSize(400, 300) << 200 << screen
                                           << QPoint(600, 100) << QRect(192, 100, 400, 300);
    // Neither side has room for 508 pixels, but both windows fit together: 640 + 8 + 500 = 1148
    // leaves 132, half of it on the left. Main goes to 66, the other to 66 + 648 = 714.
    QTest::newRow("centred together") << QRect(320, 160, 640, 480) << QSize(500, 300) << 200 << screen
                                      << QPoint(66, 160) << QRect(714, 160, 500, 300);
    // Together they need 1368 pixels. Main moves to the left edge, and the remaining 1280 - 648 =
    // 632 is still at least the minimum of 500.
    QTest::newRow("narrowed beside") << QRect(320, 160, 640, 480) << QSize(720, 520) << 500 << screen << QPoint(0, 160)
                                     << QRect(648, 160, 632, 520);
    // The same 632 is below the minimum of 700, so main stays put and the other keeps its full
    // width against the right edge, 1280 - 720 = 560, overlapping main.
    QTest::newRow("too wide to go beside") << QRect(320, 160, 640, 480) << QSize(720, 520) << 700 << screen
                                           << QPoint(320, 160) << QRect(560, 160, 720, 520);
    // The height is cut from 900 to 800 and the top moves to 0.
    QTest::newRow("taller than the screen")
        << QRect(0, 100, 640, 480) << QSize(400, 900) << 200 << screen << QPoint(0, 100) << QRect(648, 0, 400, 800);
    // A top of 500 would put the bottom at 900, so the window moves up by 100.
    QTest::newRow("below the bottom") << QRect(0, 500, 640, 280) << QSize(400, 400) << 200 << screen << QPoint(0, 500)
                                      << QRect(648, 400, 400, 400);
    // The available area starts at neither 0 across nor 0 down, so edges must be counted from its
    // corner: 1280 + 648 = 1928, with 632 pixels left up to 2560.
    QTest::newRow("a panel above, the screen's right half")
        << QRect(1400, 40, 640, 480) << QSize(720, 520) << 500 << QRect(1280, 32, 1280, 768) << QPoint(1280, 40)
        << QRect(1928, 40, 632, 520);
  }

  void place_pair() {
    QFETCH(QRect, main);
    QFETCH(QSize, other);
    QFETCH(int, min_width);
    QFETCH(QRect, available);
    QFETCH(QPoint, main_to);
    QFETCH(QRect, other_to);
    const PairPlacement placement = PlacePair(main, other, min_width, available);
    QCOMPARE(placement.main_top_left, main_to);
    QCOMPARE(placement.other, other_to);
    // Holds for the overlapping row as well: staying on the screen comes before staying apart.
    QVERIFY(available.contains(placement.other));
    QVERIFY(available.contains(QRect(placement.main_top_left, main.size())));
  }

  // vuvi --simulate: both windows framed, side by side, inside the screen.
  void the_simulator_window_stays_on_the_screen() {
    WindowUnderTest window;
    vuvi::sim::LcdWindow lcd(*window.terminal);
    window.Show();
    lcd.setAttribute(Qt::WA_ShowWithoutActivating);
    lcd.show();
    // The frame's margins are known once the window is really shown, so placing waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(&lcd));
    vuvi::window::PlaceBeside(lcd, *window.form);
    const QRect available = window.form->screen()->availableGeometry();
    // Both frames are read after the placing, which may move the main window too.
    const QRect main = window.form->frameGeometry();
    const QRect beside = lcd.frameGeometry();
    QVERIFY2(available.contains(main), qPrintable(QDebug::toString(main)));
    QVERIFY2(available.contains(beside), qPrintable(QDebug::toString(beside)));
    QVERIFY2(!main.intersects(beside), qPrintable(QDebug::toString(main) + QDebug::toString(beside)));
    QVERIFY(beside.left() > main.right());
    // Narrowed, not cut: everything in it still has its minimum room.
    QVERIFY(lcd.width() >= lcd.minimumSizeHint().width());
  }

  // Name, size, type and date in full, and the places beside them.
  void the_file_dialog_columns_can_be_read() {
    QTemporaryDir folder;
    // The long name is what puts the width of the name column to the test.
    for (const char* name : {"logo.bmp", "status-page-for-the-workshop-2026.bmp", "smiley.bmp"}) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(638, '\0'));
    }
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    auto* dialog = window.form->findChild<QFileDialog*>();
    QVERIFY(dialog);
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    // Set up before the directory changes, so that the signal can't be missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(folder.path());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY(loaded.count() > 0);
    // This object name, like "sidebar" below, belongs to Qt's own widget dialog; a native one
    // would have no such child.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view);
    // The model fills in its rows asynchronously; the widths mean something once the three files
    // are there.
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
    // Lets pending resize and layout events take effect before measuring.
    QCoreApplication::processEvents();

    QVERIFY2(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()),
             qPrintable(QDebug::toString(dialog->frameGeometry())));
    const QHeaderView* header = view->header();
    // QTreeView redeclares sizeHintForColumn as protected. Through the base class the call
    // compiles and, being virtual, still reaches the tree's version.
    const QAbstractItemView* cells = view;  // the tree view hides what every view offers
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      const QString what = view->model()->headerData(column, Qt::Horizontal).toString();
      QVERIFY2(cells->sizeHintForColumn(column) <= view->columnWidth(column), qPrintable(what));
      // The heading needs its own check, as it can be wider than the cells below it.
      QVERIFY2(header->sectionSizeHint(column) <= header->sectionSize(column), qPrintable(what));
    }
    auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    QVERIFY(places);
    // The viewport leaves out frame and scroll bar, so this is the width the entries really get.
    QVERIFY(places->sizeHintForColumn(0) <= places->viewport()->width());
    dialog->reject();
  }

 private:
  // A member, so the directory outlives the tests that use it and is removed with the test object.
  QTemporaryDir settings_;
};

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
