// The window as the operator sees it: every control in its place with its
// caption, fonts and colours, the panels that follow a resize, the tab order
// and the focus at start.
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include "window/bevel_panel.h"
#include "window_fixture.h"

using vuvi::window::BevelPanel;
using vuvi::window::testing::WindowUnderTest;

namespace {

// Builds the main form afresh in each test and compares it with fixed expectations, chiefly a
// table with one row per control. The table drives a data-driven test that looks a control up by
// object name and checks class, parent, geometry, caption and visibility. The remaining tests
// cover what a table row can't hold: resizing, fonts and colours, initial property values and
// keyboard focus. No state passes between tests or rows, so they can run in any order, but within
// a test the form must be shown before visibility or focus is checked.
constexpr int kAny = -1;  // a label sizes itself to its text

// One expected control. Position and size are relative to the parent, as QWidget::geometry()
// reports them, so moving a panel leaves the rows of its children unchanged.
struct Control {
  const char* name;
  // Compared with the exact meta-object name, so it needs the namespace where there is one, and a
  // subclass of the named class would not match.
  const char* kind;  // class name
  const char* parent;
  // Checked in pairs: kAny in x skips y as well, and kAny in width skips height as well.
  int x, y, width, height;
  // An empty string is still a check, that the control shows no text; only nullptr skips it.
  const char* caption;  // text, title or panel caption; nullptr: none to check
};

// The three outer panels stack without gaps: 41 + 371 + 41 = 453, the client height tested below.
// Rows are found by name, so their order affects only the order of the test output.
const Control kControls[] = {
    {"Panel2", "vuvi::window::BevelPanel", "Form1", 0, 0, 632, 41, "Vuvi für Kweloterminal mit Nokia 3310 LCD-Display"},
    {"Panel3", "vuvi::window::BevelPanel", "Form1", 0, 41, 632, 371, ""},
    {"Panel1", "vuvi::window::BevelPanel", "Form1", 0, 412, 632, 41, ""},
    {"Label1", "QLabel", "Panel1", 8, 6, kAny, kAny, "Sende:"},
    {"LSendData", "QLabel", "Panel1", 76, 6, kAny, kAny, ""},
    {"Label2", "QLabel", "Panel1", 8, 22, kAny, kAny, "Empfangen:"},
    {"LEmpfData", "QLabel", "Panel1", 76, 22, kAny, kAny, ""},
    // Allgemeine Kommandos
    {"PAllg", "vuvi::window::BevelPanel", "Panel3", 8, 8, 613, 93, ""},
    {"Bevel1", "QFrame", "PAllg", 4, 4, 605, 33, nullptr},
    {"Label6", "QLabel", "PAllg", 228, 8, kAny, kAny, "Allg. Kommandos"},
    {"BTReset", "QPushButton", "PAllg", 24, 56, 75, 25, "Reset"},
    {"BTCLS", "QPushButton", "PAllg", 148, 56, 75, 25, "CLS"},
    {"RGDispMode", "QGroupBox", "PAllg", 284, 44, 309, 41, "Display-Mode"},
    {"RGDispModeItem0", "QRadioButton", "RGDispMode", kAny, kAny, kAny, kAny, "Normal-Video-Mode"},
    {"RGDispModeItem1", "QRadioButton", "RGDispMode", kAny, kAny, kAny, kAny, "Invers-Video-Mode"},
    // Kursordaten
    {"PCursor", "vuvi::window::BevelPanel", "Panel3", 8, 104, 613, 133, ""},
    {"Bevel2", "QFrame", "PCursor", 4, 4, 605, 33, nullptr},
    {"Label5", "QLabel", "PCursor", 248, 8, kAny, kAny, "Kursordaten"},
    {"SBUP", "QToolButton", "PCursor", 52, 48, 24, 24, nullptr},
    {"SBleft", "QToolButton", "PCursor", 28, 72, 24, 24, nullptr},
    {"sbrigth", "QToolButton", "PCursor", 76, 72, 24, 24, nullptr},
    {"SBDown", "QToolButton", "PCursor", 52, 96, 24, 24, nullptr},
    {"Label3", "QLabel", "PCursor", 128, 64, kAny, kAny, "X-Position:"},
    {"LXPos", "QLabel", "PCursor", 188, 64, kAny, kAny, "0"},
    {"Bevel3", "QFrame", "PCursor", 184, 62, 25, 18, nullptr},
    {"Label4", "QLabel", "PCursor", 128, 88, kAny, kAny, "Y-Position:"},
    {"LYPos", "QLabel", "PCursor", 188, 88, kAny, kAny, "0"},
    {"Bevel4", "QFrame", "PCursor", 184, 86, 25, 18, nullptr},
    {"BTSetTCursor", "QPushButton", "PCursor", 236, 56, 97, 25, "Set Text Kursor"},
    {"BSetGCursor", "QPushButton", "PCursor", 236, 84, 97, 25, "Set Grafik Kursor"},
    {"RGCMode", "QGroupBox", "PCursor", 376, 44, 213, 81, "Text-Kursor"},
    {"RGCModeItem0", "QRadioButton", "RGCMode", kAny, kAny, kAny, kAny, "Aus"},
    {"RGCModeItem1", "QRadioButton", "RGCMode", kAny, kAny, kAny, kAny, "Zeichen unterstrichen (0x80)"},
    {"RGCModeItem2", "QRadioButton", "RGCMode", kAny, kAny, kAny, kAny, "Zeichen blinkt invers (0xFF)"},
    // Texte / Grafik / Tastatur
    {"PTGT", "vuvi::window::BevelPanel", "Panel3", 8, 240, 613, 125, ""},
    {"Bevel5", "QFrame", "PTGT", 4, 4, 605, 33, nullptr},
    {"Label7", "QLabel", "PTGT", 196, 8, kAny, kAny, "Texte / Grafik / Tastatur"},
    {"Pstr", "vuvi::window::BevelPanel", "PTGT", 20, 44, 189, 73, ""},
    {"EDSTR", "QLineEdit", "Pstr", 8, 8, 165, 21, ""},
    {"Button7", "QPushButton", "Pstr", 54, 40, 75, 25, "Print String"},
    {"PIMG", "vuvi::window::BevelPanel", "PTGT", 248, 44, 181, 73, ""},
    {"Image1", "QLabel", "PIMG", 4, 5, 84, 48, nullptr},
    {"ProgressBar1", "QProgressBar", "PIMG", 4, 60, 169, 8, nullptr},
    {"BTLoad", "QPushButton", "PIMG", 100, 4, 75, 25, "Load Image"},
    {"BTPrint", "QPushButton", "PIMG", 100, 28, 75, 25, "Print Image"},
    {"Panel6", "vuvi::window::BevelPanel", "PTGT", 460, 44, 133, 73, ""},
    {"LKeyBuff", "QLabel", "Panel6", 32, 12, kAny, kAny, "00 00 00 00 00"},
    {"Button5", "QPushButton", "Panel6", 28, 40, 85, 25, "Get Key Buffer"},
};

// Tries each family of widgets in turn, since they share no common accessor for their text. Push,
// radio and tool buttons all match QAbstractButton. A widget of any other class gives an empty
// string, so a row for one should carry nullptr unless a branch is added here.
QString CaptionOf(QWidget* widget) {
  if (auto* panel = qobject_cast<BevelPanel*>(widget)) return panel->caption();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  return {};
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data() {
    // Only the index travels through the data table; the test reads the rest from kControls. The
    // control's name becomes the row's tag, so a failure names the control.
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kControls)); ++i) QTest::newRow(kControls[i].name) << i;
  }

  // One row per control of the design: kind, parent, place, size, caption.
  void controls() {
    QFETCH(int, row);
    const Control& expected = kControls[row];
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    // The search covers all descendants of the form, so finding the control says nothing about its
    // nesting; the parent check below does that.
    QWidget* widget = window.form->findChild<QWidget*>(QString::fromLatin1(expected.name));
    // A failed check returns from the slot at once, which keeps the lines below from using a null
    // pointer.
    QVERIFY2(widget, expected.name);
    // Both sides are C strings, which QCOMPARE compares by content and not by address.
    QCOMPARE(widget->metaObject()->className(), expected.kind);
    QCOMPARE(widget->parentWidget()->objectName(), QString::fromLatin1(expected.parent));
    const QRect place = widget->geometry();
    if (expected.x != kAny) QCOMPARE(place.topLeft(), QPoint(expected.x, expected.y));
    if (expected.width != kAny) QCOMPARE(place.size(), QSize(expected.width, expected.height));
    // Decoded as UTF-8 because captions hold umlauts, such as the one in Panel2.
    if (expected.caption) QCOMPARE(CaptionOf(widget), QString::fromUtf8(expected.caption));
    // True only if the control and all its ancestors are shown, hence the Show() above.
    QVERIFY(widget->isVisible());
  }

  void window_caption_size_and_centre() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    QCOMPARE(window.form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Kwelo-Vado Demoprogramm"));
    QVERIFY(!window.form->windowIcon().isNull());
    window.Show();
    // The client area of a 640 x 480 window with the classic sizing border and caption.
    QCOMPARE(window.form->size(), QSize(632, 453));
    // A fixed-size window has equal minimum and maximum widths and would fail here.
    QVERIFY(window.form->minimumWidth() < 632 && window.form->maximumWidth() > 632);  // sizeable
    const QPoint centre = window.form->screen()->availableGeometry().center();
    // The allowance is the sum of the horizontal and vertical offsets: 10 and 25 pixels pass with
    // 35, 30 and 15 fail with 45. The frame is measured, so window decorations count.
    QVERIFY2((window.form->frameGeometry().center() - centre).manhattanLength() <= 40, "not centred");
  }

  // Only the three outer panels follow the window's size.
  void resize_moves_only_the_outer_panels() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    window.form->resize(800, 600);
    // A window system may apply a resize later, so this polls until the new size has arrived
    // before the panels are measured.
    QTRY_COMPARE(window.form->size(), QSize(800, 600));
    QCOMPARE(window.Find<QWidget>("Panel2")->geometry(), QRect(0, 0, 800, 41));
    // The middle panel takes what the other two leave: 600 - 41 - 41 = 518. The bottom panel
    // therefore starts at 41 + 518 = 559.
    QCOMPARE(window.Find<QWidget>("Panel3")->geometry(), QRect(0, 41, 800, 518));
    QCOMPARE(window.Find<QWidget>("Panel1")->geometry(), QRect(0, 559, 800, 41));
    // Inner panels and their controls keep the geometry from the table, although their parent grew
    // by 168 pixels in width.
    QCOMPARE(window.Find<QWidget>("PAllg")->geometry(), QRect(8, 8, 613, 93));
    QCOMPARE(window.Find<QWidget>("PTGT")->geometry(), QRect(8, 240, 613, 125));
    QCOMPARE(window.Find<QWidget>("BTPrint")->geometry(), QRect(100, 28, 75, 25));
  }

  void fonts_colours_and_bevels() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    // pixelSize() returns -1 for a font set in points, so this also requires that the size was
    // given in pixels. The button below shows that the size reaches a nested control.
    QCOMPARE(window.form->font().pixelSize(), 11);
    QCOMPARE(window.Find<QPushButton>("BTReset")->font().pixelSize(), 11);

    auto* header = window.Find<BevelPanel>("Panel2");
    QCOMPARE(header->font().pixelSize(), 19);
    QVERIFY(header->font().bold());
    QCOMPARE(header->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    for (const char* name : {"Label6", "Label5", "Label7"}) {
      auto* heading = window.Find<QLabel>(name);
      QCOMPARE(heading->font().pixelSize(), 19);
      QVERIFY(heading->font().bold() && heading->font().italic());
      QCOMPARE(heading->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
    // The outer panels have a double edge, raised outside and lowered inside; the panels nested in
    // them, checked next, have the raised edge only.
    for (const char* name : {"Panel1", "Panel2", "Panel3"}) {
      auto* panel = window.Find<BevelPanel>(name);
      QCOMPARE(panel->bevelOuter(), BevelPanel::Raised);
      QCOMPARE(panel->bevelInner(), BevelPanel::Lowered);
    }
    for (const char* name : {"PAllg", "PCursor", "PTGT", "Pstr", "PIMG", "Panel6"}) {
      auto* panel = window.Find<BevelPanel>(name);
      QCOMPARE(panel->bevelOuter(), BevelPanel::Raised);
      QCOMPARE(panel->bevelInner(), BevelPanel::None);
    }
    // These are plain QFrame widgets, not BevelPanel, so shape and shadow are read through QFrame.
    for (const char* name : {"Bevel1", "Bevel2", "Bevel3", "Bevel4", "Bevel5"}) {
      auto* bevel = window.Find<QFrame>(name);
      QCOMPARE(bevel->frameShape(), QFrame::Panel);
      QCOMPARE(bevel->frameShadow(), QFrame::Sunken);
    }
  }

  void control_properties() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    QCOMPARE(window.Find<QLineEdit>("EDSTR")->maxLength(), 14);
    auto* bar = window.Find<QProgressBar>("ProgressBar1");
    QCOMPARE(bar->minimum(), 0);
    // The picture has 84 * 48 / 8 = 504 bytes, so the maximum is the index of the last one, 503.
    QCOMPARE(bar->maximum(), 503);
    QCOMPARE(bar->value(), 0);
    QVERIFY(window.Find<QRadioButton>("RGDispModeItem0")->isChecked());
    QVERIFY(window.Find<QRadioButton>("RGCModeItem0")->isChecked());
    for (const char* name : {"SBUP", "SBDown", "SBleft", "sbrigth"}) {
      auto* arrow = window.Find<QToolButton>(name);
      // Without a focus policy the arrows take no focus by click or Tab, which is why they are
      // missing from the tab order tested below.
      QCOMPARE(arrow->focusPolicy(), Qt::NoFocus);
      QVERIFY(!arrow->icon().isNull());
      QVERIFY(arrow->isEnabled());
    }
    // The default picture: 84 x 48, one bit a pixel, palette entry 0 black and 1 white.
    QCOMPARE(window.form->Image1Picture().image.size(), QSize(84, 48));
    // The file's own bytes are read because a decoded image need not keep the stored depth or
    // palette.
    QFile file(QStringLiteral(":/vuvi/image1_default.bmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bmp = file.readAll();
    // Bitmap header fields are little-endian at fixed offsets: width at 18, height at 22, bits per
    // pixel at 28.
    QCOMPARE(qFromLittleEndian<qint32>(bmp.constData() + 18), 84);
    QCOMPARE(qFromLittleEndian<qint32>(bmp.constData() + 22), 48);
    QCOMPARE(qFromLittleEndian<quint16>(bmp.constData() + 28), quint16{1});
    // The palette follows the 14-byte file header and the 40-byte info header, hence 54, with four
    // bytes an entry. The explicit length 8 is needed because the data contains zero bytes, at
    // which a plain C string would end.
    QCOMPARE(bmp.mid(54, 8), QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8));
  }

  void reset_has_the_focus_and_tab_follows_the_stored_order() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    // QApplication::focusWidget() is null while no window of the program is active, and the lines
    // below dereference it.
    QApplication::setActiveWindow(window.form.get());
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BTReset"));

    // The list starts with the stop after BTReset and ends on BTReset, so eleven presses prove a
    // closed cycle. Each radio group appears once, by its checked button, since Tab does not visit
    // the others.
    const QStringList expected = {"BTCLS", "RGDispModeItem0", "BTSetTCursor", "BSetGCursor", "RGCModeItem0", "Button7",
                                  "EDSTR", "BTLoad",          "BTPrint",      "Button5",     "BTReset"};
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      // The key goes to whichever control has the focus now, so each press continues from where
      // the last one ended.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
  }
};

// Supplies main() with a QApplication, which widgets require. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
