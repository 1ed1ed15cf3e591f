// Each control of the window puts its exact frame on the line and shows the
// traces of the exchange; the arrows only step the cursor values.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "sim/model/key_codes.h"
#include "window_fixture.h"

using vuvi::window::testing::WindowUnderTest;

class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void nothing_is_sent_at_start() {
    WindowUnderTest window;
    window.Show();
    QVERIFY(window.form->PortOpen());
    QTest::qWait(100);
    QCOMPARE(window.Received(), QStringList());
    QCOMPARE(window.Text("LSendData"), QString());
    QCOMPARE(window.Text("LEmpfData"), QString());
  }

  void each_control_sends_its_frame_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("frame");
    QTest::newRow("Reset") << "BTReset"
                           << "02 52 50";
    QTest::newRow("CLS") << "BTCLS"
                         << "02 43 41";
    QTest::newRow("Invers-Video-Mode") << "RGDispModeItem1"
                                       << "03 4D 01 4F";
    QTest::newRow("Zeichen unterstrichen") << "RGCModeItem1"
                                           << "03 4B 80 C8";
    QTest::newRow("Zeichen blinkt invers") << "RGCModeItem2"
                                           << "03 4B FF B7";
    QTest::newRow("Set Text Kursor") << "BTSetTCursor"
                                     << "04 53 00 00 57";
    QTest::newRow("Set Grafik Kursor") << "BSetGCursor"
                                       << "04 73 00 00 77";
    QTest::newRow("Print String, empty") << "Button7"
                                         << "02 50 52";
    QTest::newRow("Get Key Buffer") << "Button5"
                                    << "02 54 56";
  }

  // The frame on the line, the send trace of it and the terminal's reply trace.
  void each_control_sends_its_frame() {
    QFETCH(QString, control);
    QFETCH(QString, frame);
    WindowUnderTest window;
    window.Show();
    QTest::mouseClick(window.Find<QAbstractButton>(control.toLatin1()), Qt::LeftButton);
    QVERIFY(window.Settle());
    QCOMPARE(window.Received(), QStringList{frame});
    const qsizetype length = frame.split(u' ').size();
    QCOMPARE(window.Text("LSendData"), QStringLiteral("%1 Byte: %2 ").arg(length).arg(frame));
    const QString reply = control == u"Button5" ? QStringLiteral("8 Byte: 07 00 00 00 00 00 00 07 ")
                                                : QStringLiteral("3 Byte: 02 00 02 ");
    QCOMPARE(window.Text("LEmpfData"), reply);
  }

  // Each item sends its value once it is selected; the selected one, clicked
  // again, sends nothing; going back sends the first value.
  void radio_groups_send_on_a_change_only() {
    WindowUnderTest window;
    window.Show();
    // On the indicator: a radio button takes clicks on its circle and its text only.
    const auto click = [&](const char* name) {
      auto* item = window.Find<QRadioButton>(name);
      QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    };
    click("RGDispModeItem0");
    click("RGCModeItem0");
    QVERIFY(window.Settle());
    QCOMPARE(window.Received(), QStringList());
    click("RGDispModeItem1");
    click("RGDispModeItem1");
    click("RGDispModeItem0");
    click("RGCModeItem2");
    click("RGCModeItem2");
    click("RGCModeItem0");
    QVERIFY(window.Settle());
    QCOMPARE(window.Received(), (QStringList{"03 4D 01 4F", "03 4D 00 4E", "03 4B FF B7", "03 4B 00 48"}));
    // The arrow keys change the selection too, and so send.
    window.Find<QRadioButton>("RGCModeItem0")->setFocus();
    QTest::keyClick(window.Find<QRadioButton>("RGCModeItem0"), Qt::Key_Down);
    QVERIFY(window.Settle());
    QCOMPARE(window.Received().last(), QStringLiteral("03 4B 80 C8"));
    QVERIFY(window.Find<QRadioButton>("RGCModeItem1")->isChecked());
  }

  // Right to 84 and no further, down to 5 and no further, up and left stop
  // at 0; the labels are rewritten each time; nothing is sent until a cursor
  // button is pressed, and then both values go as single bytes.
  void arrows_step_within_their_limits() {
    WindowUnderTest window;
    window.Show();
    auto* right = window.Find<QToolButton>("sbrigth");
    auto* left = window.Find<QToolButton>("SBleft");
    auto* up = window.Find<QToolButton>("SBUP");
    auto* down = window.Find<QToolButton>("SBDown");
    auto* x_label = window.Find<QLabel>("LXPos");
    auto* y_label = window.Find<QLabel>("LYPos");

    up->click();
    left->click();
    QCOMPARE(x_label->text(), QStringLiteral("0"));
    QCOMPARE(y_label->text(), QStringLiteral("0"));
    for (int i = 0; i < 84; ++i) right->click();
    QCOMPARE(x_label->text(), QStringLiteral("84"));
    QCOMPARE(x_label->pos(), QPoint(188, 64));
    right->click();
    right->click();
    QCOMPARE(x_label->text(), QStringLiteral("84"));
    for (int i = 0; i < 7; ++i) down->click();
    QCOMPARE(y_label->text(), QStringLiteral("5"));
    QCOMPARE(window.form->CommandsPending(), 0);
    QCOMPARE(window.Received(), QStringList());

    window.Find<QPushButton>("BTSetTCursor")->click();
    window.Find<QPushButton>("BSetGCursor")->click();
    QVERIFY(window.Settle());
    QCOMPARE(window.Received(), (QStringList{"04 53 54 05 06", "04 73 54 05 26"}));

    left->click();
    up->click();
    QCOMPARE(x_label->text(), QStringLiteral("83"));
    QCOMPARE(y_label->text(), QStringLiteral("4"));
    // Labels rewritten with the unchanged value by a click at the limit.
    for (int i = 0; i < 90; ++i) left->click();
    for (int i = 0; i < 9; ++i) up->click();
    x_label->setText(QStringLiteral("stale"));
    y_label->setText(QStringLiteral("stale"));
    left->click();
    up->click();
    QCOMPARE(x_label->text(), QStringLiteral("0"));
    QCOMPARE(y_label->text(), QStringLiteral("0"));
    for (int i = 0; i < 9; ++i) down->click();
    y_label->setText(QStringLiteral("stale"));
    down->click();
    QCOMPARE(y_label->text(), QStringLiteral("5"));
  }

  void print_string_sends_the_edit_text() {
    WindowUnderTest window;
    window.Show();
    auto* edit = window.Find<QLineEdit>("EDSTR");
    edit->insert(QStringLiteral("Grüße aus Vado, 26 Zeichen"));  // as typed or pasted
    QCOMPARE(edit->text(), QStringLiteral("Grüße aus Vado"));    // 14 characters at most
    QVERIFY(window.Click("Button7"));
    // Windows-1252: ü = FC, ß = DF.
    QCOMPARE(window.Received(), QStringList{"10 50 47 72 FC DF 65 20 61 75 73 20 56 61 64 6F 68"});
    // Pasted with the letter and its accent apart, as macOS writes them.
    edit->setText(QString::fromUtf8("Gru\u0308\u00DFe"));
    QVERIFY(window.Click("Button7"));
    QCOMPARE(window.Received().last(), QStringLiteral("07 50 47 72 FC DF 65 24"));
  }

  void key_buffer_shows_the_five_key_bytes() {
    WindowUnderTest window;
    window.Show();
    QVERIFY(window.terminal->PressKey(vuvi::sim::kKeyDown));
    QVERIFY(window.terminal->PressKey('7'));
    QVERIFY(window.Click("Button5"));
    QCOMPARE(window.Text("LKeyBuff"), QStringLiteral("1F 37 00 00 00 "));
    QVERIFY(window.Click("Button5"));
    QCOMPARE(window.Text("LKeyBuff"), QStringLiteral("00 00 00 00 00 "));
  }

  // An adapter that hands back what it sends: with --echo the echo is
  // dropped and the keys are read; without it the reply is no key buffer.
  void echoing_adapter_needs_echo_data() {
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("keys");
    QTest::newRow("--echo") << true << "37 00 00 00 00 ";
    QTest::newRow("without") << false << "";
  }

  void echoing_adapter_needs_echo() {
    QFETCH(bool, echo);
    QFETCH(QString, keys);
    vuvi::sim::TerminalOptions options;
    options.echo = true;
    WindowUnderTest window({}, options);
    window.form->SetAdapterEcho(echo);
    window.Show();
    QVERIFY(window.terminal->PressKey('7'));
    QVERIFY(window.Click("Button5"));
    QCOMPARE(window.Text("LKeyBuff"), keys);
    if (echo) QCOMPARE(window.Text("LEmpfData"), QStringLiteral("8 Byte: 07 00 37 00 00 00 00 30 "));
  }

  // A refused request (status byte) and no terminal at all both empty the label.
  void key_buffer_failure_empties_the_label() {
    {
      WindowUnderTest window;
      window.Show();
      std::string error;
      QVERIFY(window.terminal->SetFaults("status=01", &error));
      QVERIFY(window.Click("Button5"));
      QCOMPARE(window.Text("LKeyBuff"), QString());
    }
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    window.Show();
    QVERIFY(!window.form->PortOpen());
    QVERIFY(window.Click("Button5"));
    QCOMPARE(window.Text("LKeyBuff"), QString());
    QCOMPARE(window.Text("LSendData"), QStringLiteral("3 Byte: 02 54 56 "));
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("0 Byte: "));
  }

  // Enter and Space press the button that has the focus: "Reset" at start.
  void enter_and_space_press_reset_at_start() {
    WindowUnderTest window;
    window.Show();
    QApplication::setActiveWindow(window.form.get());
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(window.Settle());
    QCOMPARE(window.Received(), (QStringList{"02 52 50", "02 52 50", "02 52 50"}));
  }

  // While the reply is awaited the receive trace says so, and the window
  // shows it: the click has returned long before the reply comes.
  void waiting_is_shown_during_the_wait() {
    WindowUnderTest window;
    window.Show();
    std::string error;
    QVERIFY(window.terminal->SetFaults("late=150ms", &error));
    window.Find<QPushButton>("BTCLS")->click();
    QCOMPARE(window.form->CommandsPending(), 1);
    QTRY_COMPARE(window.Text("LEmpfData"), QStringLiteral("Warte auf Antwort"));
    QCOMPARE(window.Text("LSendData"), QStringLiteral("3 Byte: 02 43 41 "));
    QVERIFY(window.Settle());
    QCOMPARE(window.Text("LEmpfData"), QStringLiteral("3 Byte: 02 00 02 "));
  }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
