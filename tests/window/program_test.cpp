// The program `vuvi` as started from a shell: its options, the device it
// opens, and the one line on stderr when that device cannot be opened.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>
#include <csignal>

#include "link/posix_serial.h"
#include "tests/support/login_session.h"
#include "tests/support/pty_peer.h"

namespace {

// Builds on the caller's own environment, but picks the offscreen platform so the child needs no
// display, and drops an inherited VUVI_PORT so a setting in the developer's shell cannot decide
// which device is opened. An empty argument means the variable is unset, not set to an empty
// string.
QProcessEnvironment Environment(const QString& vuvi_port = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("VUVI_PORT"));
  if (!vuvi_port.isEmpty()) environment.insert(QStringLiteral("VUVI_PORT"), vuvi_port);
  return environment;
}

// The environment is replaced on each start, so a QProcess used again keeps no VUVI_PORT from its
// previous run. QVERIFY2 returns only from this helper: after a failed start the calling test
// still goes on to its next line.
void Start(QProcess& vuvi, const QStringList& arguments, const QString& vuvi_port = {}) {
  vuvi.setProcessEnvironment(Environment(vuvi_port));
  vuvi.start(QStringLiteral(VUVI_BINARY), arguments);
  QVERIFY2(vuvi.waitForStarted(), qPrintable(vuvi.errorString()));
}

// Asks with SIGTERM first and kills only after five seconds. Waiting after the kill as well keeps
// the QProcess from being destroyed while its child still runs.
void Stop(QProcess& vuvi) {
  vuvi.terminate();
  if (!vuvi.waitForFinished(5000)) {
    vuvi.kill();
    vuvi.waitForFinished();
  }
}

// Reads stderr until it holds a line with `text`, or the time is up.
QString StderrWith(QProcess& vuvi, const QString& text, int timeout_ms = 5000) {
  QString seen;
  QDeadlineTimer deadline(timeout_ms);
  // Output may arrive in pieces, so the search runs over everything gathered so far. A child that
  // exits ends the loop early instead of using up the time limit.
  while (!seen.contains(text) && !deadline.hasExpired() && vuvi.state() == QProcess::Running) {
    // QProcess waits on its current read channel, which is stdout by default, so output on stderr
    // alone need not end this wait. The short slice has stderr and the deadline looked at
    // regularly all the same.
    vuvi.waitForReadyRead(50);
    seen += QString::fromLocal8Bit(vuvi.readAllStandardError());
  }
  // Picks up what came in after the last read, such as the final words of a child that has just
  // exited.
  return seen + QString::fromLocal8Bit(vuvi.readAllStandardError());
}

}  // namespace

// Tests the built program from outside, as a child process seen only through its arguments,
// environment, output, exit status and hold on the port. QtTest calls a slot once per row of the
// slot with the same name plus "_data".
class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void help_and_version() {
    QProcess vuvi;
    Start(vuvi, {QStringLiteral("--help")});
    QVERIFY(vuvi.waitForFinished());
    QCOMPARE(vuvi.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(vuvi.readAllStandardOutput());
    for (const char* word : {"--port <DEVICE>", "--simulate", "VUVI_PORT", "--version"}) {
      QVERIFY2(help.contains(QLatin1String(word)), word);
    }
    Start(vuvi, {QStringLiteral("--version")});
    QVERIFY(vuvi.waitForFinished());
    QCOMPARE(vuvi.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(vuvi.readAllStandardOutput()).trimmed(), QStringLiteral("vuvi " VUVI_VERSION));
  }

  void the_device_opened_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("device");
    QTest::newRow("--port") << QStringList{"--port", "/nonexistent/by-option"} << QString() << "/nonexistent/by-option";
    QTest::newRow("VUVI_PORT") << QStringList() << "/nonexistent/by-environment"
                               << "/nonexistent/by-environment";
    // Both sources are set to different paths, so the device named on stderr shows which one was
    // used; this row also covers the short form -p.
    QTest::newRow("--port wins") << QStringList{"-p", "/nonexistent/by-option"} << "/nonexistent/by-environment"
                                 << "/nonexistent/by-option";
  }

  // The window keeps running without its port; stderr names device and reason.
  void the_device_opened() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, device);
    QProcess vuvi;
    Start(vuvi, arguments, environment);
    const QString error = StderrWith(vuvi, device);
    const QString line = QStringLiteral("vuvi: cannot open ") + device + QStringLiteral(": No such file or directory");
    // Comparing whole lines after the split rejects a message with anything before or after the
    // expected text, which a plain contains() would let through.
    QVERIFY2(error.split(u'\n').contains(line), qPrintable(error));
    QCOMPARE(vuvi.state(), QProcess::Running);
    Stop(vuvi);
  }

  // A COM name means the serial device vuvictl takes it for, from the
  // option and from the environment alike.
  void com_names_are_serial_devices_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("device");
    // COM numbers count from one and ttyS numbers from zero, so COM3 becomes /dev/ttyS2; the
    // lower-case row below expects com4 to become /dev/ttyS3.
    QTest::newRow("VUVI_PORT=COM3") << QStringList() << "COM3"
                                    << "/dev/ttyS2";
    QTest::newRow("--port com4") << QStringList{"--port", "com4"} << QString() << "/dev/ttyS3";
  }

  void com_names_are_serial_devices() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, device);
    vuvi::link::PosixSerialSystem probe;
    // The test relies on an error line, which appears only if the open fails, and whether it does
    // depends on the machine.
    if (probe.Open(device.toStdString()).port) QSKIP("the device opens on this machine: nothing is said of it");
    QProcess vuvi;
    Start(vuvi, arguments, environment);
    // Stops at the colon because the reason differs between machines, for example a missing device
    // or one without permission.
    const QString line = QStringLiteral("vuvi: cannot open ") + device + u':';
    const QString error = StderrWith(vuvi, line);
    QVERIFY2(error.contains(line), qPrintable(error));
    QVERIFY2(!error.contains(u"COM", Qt::CaseInsensitive), qPrintable(error));
    Stop(vuvi);
  }

  // SIGTERM, SIGINT and SIGHUP close the window as if by hand: a normal
  // exit, and the port free for the next program.
  void termination_signals_close_the_window_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }

  void termination_signals_close_the_window() {
    QFETCH(int, signal_number);
    vuvi::testing::PtyPeer peer;
    QProcess vuvi;
    Start(vuvi, {QStringLiteral("--port"), QString::fromStdString(peer.path())});
    // Opens the same path from the test process to see who holds it. Retrying until EBUSY also
    // makes sure the child has reached its port before the signal is sent.
    vuvi::link::PosixSerialSystem next_program;
    // Held while the window runs.
    QTRY_VERIFY(next_program.Open(peer.path()).error == EBUSY);
    ::kill(static_cast<pid_t>(vuvi.processId()), signal_number);
    QVERIFY(vuvi.waitForFinished(5000));
    // A process killed by the signal's default action would be reported as CrashExit, so this
    // shows that the signal was handled.
    QCOMPARE(vuvi.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vuvi.exitCode(), 0);
    QVERIFY(next_program.Open(peer.path()).port != nullptr);
  }

  // A port with a login on it: refused from VUVI_PORT (the port dialog
  // comes up), opened with a warning when --port names it.
  void a_port_with_a_login_on_it() {
    vuvi::testing::PtyPeer peer;
    // Has to outlive both runs below, since each expects the login to be found on the port.
    const vuvi::testing::LoginSession login(peer.path(), "fake-getty");
    QVERIFY(login.Pid() > 0);
    const QString device = QString::fromStdString(peer.path());
    const QString session = QString::fromStdString(login.Named());

    QProcess refused;
    Start(refused, {}, device);
    const QString refusal = QStringLiteral(
                                "vuvi: %1 (from VUVI_PORT) has a login on it (%2): not opened; to use it "
                                "all the same, name it with --port %1")
                                .arg(device, session);
    const QString error = StderrWith(refused, refusal);
    QVERIFY2(error.split(u'\n').contains(refusal), qPrintable(error));
    QCOMPARE(refused.state(), QProcess::Running);
    vuvi::link::PosixSerialSystem next_program;
    // Checked while the refused window is still running, so the port is free because it was not
    // opened, not because the program ended.
    QVERIFY2(next_program.Open(peer.path()).port != nullptr, "held by the window");
    Stop(refused);

    QProcess named;
    Start(named, {QStringLiteral("--port"), device});
    const QString warning = QStringLiteral(
                                "vuvi: warning: %1 has a login on it (%2); opened as --port names it, but "
                                "that session reads the line too")
                                .arg(device, session);
    const QString named_error = StderrWith(named, warning);
    QVERIFY2(named_error.split(u'\n').contains(warning), qPrintable(named_error));
    QTRY_VERIFY(next_program.Open(peer.path()).error == EBUSY);  // held by the window
    Stop(named);
  }

  void simulate_runs_against_the_simulated_terminal() {
    QProcess vuvi;
    Start(vuvi, {QStringLiteral("--simulate")}, QStringLiteral("/nonexistent/by-environment"));
    // Running into the timeout is the expected result here; the wait also gives an open error time
    // to reach stderr before it is read.
    QVERIFY(!vuvi.waitForFinished(1500));  // still running
    const QString error = QString::fromLocal8Bit(vuvi.readAllStandardError());
    QVERIFY2(!error.contains(u"cannot"), qPrintable(error));
    Stop(vuvi);

    // Naming a device together with --simulate is expected to end the program with exit code 2
    // instead of bringing up a window.
    Start(vuvi, {QStringLiteral("--simulate"), QStringLiteral("--port"), QStringLiteral("/dev/null")});
    QVERIFY(vuvi.waitForFinished());
    QCOMPARE(vuvi.exitCode(), 2);
  }
};

// The windows belong to the child processes, so the test itself needs only a QCoreApplication.
QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
