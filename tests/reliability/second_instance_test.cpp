// A second vuvi or vuvictl on a device that one of them holds: it is
// refused with a line naming the holder, sends nothing, and the first goes
// on as if nothing had happened.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "sim/simulated_terminal.h"
#include "tests/window/window_fixture.h"

using vuvi::window::testing::WindowUnderTest;

namespace {

QProcessEnvironment Environment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("VUVI_PORT"));
  return environment;
}

// Reads a channel of a running process until it holds text, or 10 s pass.
QString ReadUntil(QProcess& process, QProcess::ProcessChannel channel, const QString& text) {
  process.setReadChannel(channel);
  QString seen;
  QDeadlineTimer deadline(10'000);
  while (!seen.contains(text) && !deadline.hasExpired() && process.state() == QProcess::Running) {
    process.waitForReadyRead(50);
    seen += QString::fromLocal8Bit(process.readAll());
  }
  return seen;
}

QString BusyLine(const char* program, const std::string& device, const QString& holder) {
  return QStringLiteral("%1: cannot open %2: %3 (held by %4)")
      .arg(QLatin1String(program), QString::fromStdString(device), QString::fromLocal8Bit(std::strerror(EBUSY)),
           holder);
}

}  // namespace

class SecondInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  // The first is a vuvictl session; a second vuvictl and a second vuvi
  // come while it holds the port.
  void a_second_program_is_refused_and_the_first_goes_on() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    const QString device = QString::fromStdString(terminal.DevicePath());

    QProcess first;
    first.setProcessEnvironment(Environment());
    first.start(QStringLiteral(VUVICTL_PATH), {QStringLiteral("--port"), device, QStringLiteral("run"), "-"});
    QVERIFY(first.waitForStarted());
    first.write("cls\n");
    QVERIFY(ReadUntil(first, QProcess::StandardOutput, QStringLiteral("Empfangen: 3 Byte: 02 00 02"))
                .contains(u"02 00 02"));
    const QString holder = QStringLiteral("vuvictl, process %1").arg(first.processId());

    QProcess second;
    second.setProcessEnvironment(Environment());
    second.start(QStringLiteral(VUVICTL_PATH), {QStringLiteral("--port"), device, QStringLiteral("reset")});
    QVERIFY(second.waitForFinished(10'000));
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
             BusyLine("vuvictl", terminal.DevicePath(), holder) + u'\n');
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardOutput()), QString());

    QProcess window;
    window.setProcessEnvironment(Environment());
    window.start(QStringLiteral(VUVI_BINARY), {QStringLiteral("--port"), device});
    QVERIFY(window.waitForStarted());
    const QString line = BusyLine("vuvi", terminal.DevicePath(), holder);
    QVERIFY2(ReadUntil(window, QProcess::StandardError, line).contains(line), qPrintable(line));
    QCOMPARE(window.state(), QProcess::Running);  // it works on without the port
    window.terminate();
    QVERIFY(window.waitForFinished(10'000));

    first.write("print Hallo\n");
    QVERIFY(ReadUntil(first, QProcess::StandardOutput, QStringLiteral("Empfangen: 3 Byte: 02 00 02"))
                .contains(u"02 00 02"));
    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(10'000));
    QCOMPARE(first.exitCode(), 0);

    QStringList received;
    for (const auto& record : terminal.Records()) {
      if (record.direction == vuvi::sim::FrameRecord::Direction::Received) {
        received << vuvi::window::testing::Hex(record.bytes);
      }
    }
    QCOMPARE(received, (QStringList{"02 43 41", "07 50 48 61 6C 6C 6F 11"}));
  }

  // Two windows on one device: the second one's clicks send nothing while
  // the first holds it, and work once the first has gone.
  void a_second_window_gets_the_port_once_the_first_has_gone() {
    auto first = std::make_unique<WindowUnderTest>();
    first->Show();
    QVERIFY(first->form->PortOpen());
    WindowUnderTest second(first->terminal->DevicePath());
    second.Show();
    QVERIFY(!second.form->PortOpen());
    const QString holder =
        QStringLiteral("%1, process %2").arg(QLatin1String(program_invocation_short_name)).arg(::getpid());
    QCOMPARE(second.diagnostics.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString("vuvi: " + second.diagnostics.front()),
             BusyLine("vuvi", first->terminal->DevicePath(), holder));

    QVERIFY(second.Click("BTReset"));
    QCOMPARE(second.Text("LEmpfData"), QStringLiteral("0 Byte: "));
    QCOMPARE(first->Received(), QStringList());
    QVERIFY(first->Click("BTCLS"));
    QCOMPARE(first->Text("LEmpfData"), QStringLiteral("3 Byte: 02 00 02 "));
    QCOMPARE(first->Received(), QStringList{"02 43 41"});

    // The first window closes; its terminal stays.
    std::unique_ptr<vuvi::sim::SimulatedTerminal> terminal = std::move(first->terminal);
    first.reset();
    QVERIFY(second.Click("BTReset"));
    QCOMPARE(second.Text("LEmpfData"), QStringLiteral("3 Byte: 02 00 02 "));
    QCOMPARE(second.diagnostics.size(), std::size_t{1});
  }
};

QTEST_MAIN(SecondInstanceTest)
#include "second_instance_test.moc"
