// The dialog over the window when its port does not open: the reason, the
// devices and simulated terminals found, opening one of them or a path
// typed, going on without, and the focus back on "Reset" afterwards.
#include "window/port_dialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "window_fixture.h"

using SerialPortInfo = kwelo::PortInfo;
using vuvi::window::PortDialog;
using vuvi::window::TForm1;
using vuvi::window::testing::WindowUnderTest;

namespace {

// The given paths fail as they would on a PC (no such device, a device
// with no UART behind it, one another program holds); the rest open.
vuvi::window::testing::Refusal Failing(std::map<std::string, int> failures) {
  return [failures = std::move(failures)](const std::string& path) -> std::optional<kwelo::OpenError> {
    const auto failure = failures.find(path);
    if (failure == failures.end()) return std::nullopt;
    return kwelo::OpenError{kwelo::OpenError::Kind::System, failure->second,
                            "cannot open " + path + ": " + std::strerror(failure->second)};
  };
}

// What the dialog showed, read from inside its modal loop.
struct SeenDialog {
  bool shown = false;
  QString title;
  QString reason;
  QStringList devices;
  QString no_devices;  // the note shown instead of an empty list
  QString open_error;  // after the first pick, if any
  QString opened;
};

SeenDialog Read(PortDialog& dialog) {
  SeenDialog seen;
  seen.shown = true;
  seen.title = dialog.windowTitle();
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->objectName() == QLatin1String("reason")) seen.reason = label->text();
    if (label->objectName() == QLatin1String("no_devices") && label->isVisibleTo(&dialog)) {
      seen.no_devices = label->text();
    }
  }
  auto* list = dialog.findChild<QListWidget*>(QStringLiteral("devices"));
  for (int row = 0; list && list->isVisibleTo(&dialog) && row < list->count(); ++row) {
    seen.devices << list->item(row)->text();
  }
  return seen;
}

QPushButton* Button(PortDialog& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  if (!button) qFatal("the port dialog has no button %s", name);
  return button;
}

// Runs act on the port dialog once it is up, from inside its modal loop.
void WhenDialogUp(QObject* context, std::function<void(PortDialog&)> act) {
  auto* poll = new QTimer(context);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, context, [poll, act = std::move(act)] {
    auto* dialog = qobject_cast<PortDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    act(*dialog);
  });
  poll->start();
}

// "Reset" has the focus again, and Enter presses it.
void ExpectEnterPressesReset(TForm1& form) {
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QVERIFY(QApplication::focusWidget());
  QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BTReset"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTRY_VERIFY(form.CommandsPending() == 0);
  QCOMPARE(form.findChild<QLabel*>(QStringLiteral("LSendData"))->text(), QStringLiteral("3 Byte: 02 52 50 "));
}

SerialPortInfo Port(std::string path, std::function<void(SerialPortInfo&)> details = {}) {
  SerialPortInfo port;
  port.path = std::move(path);
  if (details) details(port);
  return port;
}

const SerialPortInfo kAdapter = Port("/dev/ttyUSB0", [](SerialPortInfo& port) {
  port.stable_path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  port.driver = "ftdi_sio";
  port.vid = "0403";
  port.pid = "6001";
  port.manufacturer = "FTDI";
  port.product = "FT232R USB UART";
  port.in_use_by = "";
  port.accessible = true;
});
const SerialPortInfo kHeld = Port("/dev/ttyACM0", [](SerialPortInfo& port) {
  port.driver = "cdc_acm";
  port.manufacturer = "Arduino";
  port.in_use_by = "minicom, process 4711";
  port.accessible = true;
});
const SerialPortInfo kForbidden = Port("/dev/ttyS0", [](SerialPortInfo& port) {
  port.driver = "serial8250";
  port.accessible = false;
  port.access_group = "dialout";
});
const SerialPortInfo kNoAccess = Port("/dev/rfcomm0", [](SerialPortInfo& port) { port.accessible = false; });
// Nothing known of it: no description, and it may well open.
const SerialPortInfo kBare = Port("/dev/ttyS4");
const SerialPortInfo kSimulated = Port("/dev/pts/7", [](SerialPortInfo& port) {
  port.kind = kwelo::PortKind::Simulated;
  port.served_by = "kwelosim, process 4711";
  port.in_use_by = "";
  port.accessible = true;
});
// The kernel console (console=ttyS1): free as far as descriptors go.
const SerialPortInfo kConsole = Port("/dev/ttyS1", [](SerialPortInfo& port) {
  port.driver = "serial";
  port.in_use_by = "";
  port.console = true;
  port.login = "";
  port.accessible = true;
});

QLineEdit* TypedPath(PortDialog& dialog) {
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("typed_path"));
  if (!field) qFatal("the port dialog has no field for a path");
  return field;
}

}  // namespace

class PortDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // The dialog names the device and the open error's text, with a word on
  // what it means, lists what was found, and "go on without" leaves the
  // window without a port, Enter pressing "Reset".
  void says_why_and_offers_the_devices_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("system_text");
    QTest::addColumn<QString>("hint");
    QTest::newRow("no such device") << ENOENT << "No such file or directory"
                                    << "gibt es auf diesem Rechner nicht";
    QTest::newRow("no UART behind it") << EIO << "Input/output error"
                                       << "keine serielle Schnittstelle";
    QTest::newRow("held") << EBUSY << "Device or resource busy"
                          << "";
  }

  void says_why_and_offers_the_devices() {
    QFETCH(int, error);
    QFETCH(QString, system_text);
    QFETCH(QString, hint);
    // The adapter picked is pulled out meanwhile.
    TForm1 form;
    form.SetTerminalOpener(
        vuvi::window::testing::RefusingOpener(Failing({{"/dev/ttyS1", error}, {*kAdapter.stable_path, ENODEV}})));
    form.SetDiagnostics([](const std::string&) {});
    vuvi::window::OfferPortsWhenOpenFails(
        form, [] { return std::vector<SerialPortInfo>{kAdapter, kHeld, kForbidden, kNoAccess, kBare, kSimulated}; });
    SeenDialog seen;
    WhenDialogUp(&form, [&](PortDialog& dialog) {
      seen = Read(dialog);
      Button(dialog, "open")->click();  // the adapter, offered first, is not there
      seen.open_error = dialog.findChild<QLabel*>(QStringLiteral("open_error"))->text();
      Button(dialog, "without")->click();
    });
    form.show();
    QTRY_VERIFY(seen.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(seen.title, QStringLiteral("Port nicht geöffnet"));
    QVERIFY2(seen.reason.startsWith(QStringLiteral("cannot open /dev/ttyS1: ") + system_text), qPrintable(seen.reason));
    QVERIFY2(seen.reason.contains(hint), qPrintable(seen.reason));
    // In the words of vuvictl ports.
    const QStringList devices = {
        "/dev/ttyUSB0 \u2013 ftdi_sio, USB 0403:6001 FTDI FT232R USB UART; free; you may open it\n    "
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
        "/dev/ttyACM0 \u2013 cdc_acm; in use by minicom, process 4711; you may open it",
        "/dev/ttyS0 \u2013 serial8250; no lock on it; other users' processes cannot be seen; you may not open it "
        "(join the group 'dialout')",
        "/dev/rfcomm0 \u2013 unknown device; no lock on it; other users' processes cannot be seen; you may not open it",
        "/dev/ttyS4 \u2013 unknown device; no lock on it; other users' processes cannot be seen; no device node",
        "/dev/pts/7 \u2013 simulated terminal (kwelosim, process 4711); free; you may open it"};
    QCOMPARE(seen.devices, devices);

    QVERIFY2(seen.open_error.startsWith(QStringLiteral("cannot open /dev/serial/by-id/usb-FTDI")),
             qPrintable(seen.open_error));
    QVERIFY2(seen.open_error.contains(QStringLiteral("ausgesteckt")) && !seen.open_error.contains(u"ttyS1"),
             qPrintable(seen.open_error));
    // As if nothing had been picked: the window's own device, not open.
    QVERIFY(!form.PortOpen());
    QCOMPARE(form.DevicePath(), std::string("/dev/ttyS1"));
    ExpectEnterPressesReset(form);
    QTRY_COMPARE(form.findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("0 Byte: "));
  }

  // A pick that fails says why and keeps the dialog; the next one opens the
  // device by its stable name, and the terminal answers "Reset" behind it.
  void picking_a_device_opens_it() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    QTemporaryDir by_id;
    const QString stable = by_id.filePath(QStringLiteral("usb-Kwelo_Terminal_0001-if00-port0"));
    QVERIFY(QFile::link(QString::fromStdString(terminal.DevicePath()), stable));
    const SerialPortInfo missing = Port("/nonexistent/ttyUSB9", [](SerialPortInfo& port) {
      port.driver = "ftdi_sio";
      port.product = "FT232R USB UART";
    });
    const SerialPortInfo kwelo = Port(terminal.DevicePath(), [&](SerialPortInfo& port) {
      port.stable_path = stable.toStdString();
      port.product = "Terminal";
    });

    WindowUnderTest window("/nonexistent/vuvi-test-port");
    vuvi::window::OfferPortsWhenOpenFails(*window.form, [&] { return std::vector<SerialPortInfo>{missing, kwelo}; });
    SeenDialog seen;
    WhenDialogUp(window.form.get(), [&](PortDialog& dialog) {
      seen = Read(dialog);
      auto* list = dialog.findChild<QListWidget*>(QStringLiteral("devices"));
      QTest::keyClick(list, Qt::Key_Return);  // the first device, offered first
      seen.open_error = dialog.findChild<QLabel*>(QStringLiteral("open_error"))->text();
      if (!dialog.isVisible()) return;
      list->setCurrentRow(1);
      Button(dialog, "open")->click();
      seen.opened = dialog.OpenedDevice();
    });
    window.Show();
    QTRY_VERIFY(seen.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(seen.devices.size(), 2);
    QCOMPARE(seen.open_error, QStringLiteral("cannot open /nonexistent/ttyUSB9: No such file or directory\n"
                                             "Dieses Gerät gibt es auf diesem Rechner nicht."));
    QCOMPARE(seen.opened, stable);
    QVERIFY(window.form->PortOpen());
    QCOMPARE(window.form->DevicePath(), stable.toStdString());
    ExpectEnterPressesReset(*window.form);
    QCOMPARE(window.form->findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("3 Byte: 02 00 02 "));
    QCOMPARE(terminal.Records().front().bytes, (std::vector<std::uint8_t>{0x02, 0x52, 0x50}));
  }

  // Nothing found: the dialog says so and Enter goes on without; a search
  // after an adapter was plugged in lists it.
  void an_empty_list_says_so_and_a_new_search_finds_more() {
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    std::vector<SerialPortInfo> found;
    vuvi::window::OfferPortsWhenOpenFails(*window.form, [&] { return found; });
    SeenDialog empty, after_search;
    WhenDialogUp(window.form.get(), [&](PortDialog& dialog) {
      empty = Read(dialog);
      found = {kAdapter};
      Button(dialog, "rescan")->click();
      after_search = Read(dialog);
      found.clear();
      Button(dialog, "rescan")->click();
      QTest::keyClick(&dialog, Qt::Key_Return);
    });
    window.Show();
    QTRY_VERIFY(empty.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QVERIFY(empty.devices.isEmpty());
    QVERIFY2(empty.no_devices.startsWith(QStringLiteral("Keine seriellen Geräte gefunden.")),
             qPrintable(empty.no_devices));
    QCOMPARE(after_search.devices.size(), 1);
    QVERIFY(after_search.no_devices.isEmpty());
    QVERIFY(!window.form->PortOpen());
    ExpectEnterPressesReset(*window.form);
  }

  // A port that opens brings no dialog, nor a search for devices.
  void no_dialog_when_the_port_opens() {
    WindowUnderTest window;
    int searches = 0;
    vuvi::window::OfferPortsWhenOpenFails(*window.form, [&] {
      ++searches;
      return std::vector<SerialPortInfo>{kAdapter};
    });
    window.Show();
    QTest::qWait(100);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(searches, 0);
    QVERIFY(window.form->PortOpen());
    ExpectEnterPressesReset(*window.form);
    QCOMPARE(window.Received(), QStringList{"02 52 50"});
  }

  // A path typed opens like a device picked: Enter in the field opens it,
  // also while a device of the list is still marked; one that fails says
  // why and the dialog stays. ~ is the home folder, as in a shell.
  void a_typed_path_opens() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    const QString device = QString::fromStdString(terminal.DevicePath());
    const SerialPortInfo missing = Port("/nonexistent/ttyUSB9", [](SerialPortInfo& port) { port.accessible = true; });

    WindowUnderTest window("/nonexistent/vuvi-test-port");
    vuvi::window::OfferPortsWhenOpenFails(*window.form, [&] { return std::vector<SerialPortInfo>{missing}; });
    SeenDialog seen;
    QString home_error;
    WhenDialogUp(window.form.get(), [&](PortDialog& dialog) {
      QLineEdit* field = TypedPath(dialog);
      field->setFocus();
      QTest::keyClicks(field, QStringLiteral("~/vuvi-no-such-tty"));
      QTest::keyClick(field, Qt::Key_Return);
      home_error = dialog.findChild<QLabel*>(QStringLiteral("open_error"))->text();
      if (!dialog.isVisible()) return;
      // The device of the list marked again; typing makes the path the choice.
      dialog.findChild<QListWidget*>(QStringLiteral("devices"))->setCurrentRow(0);
      field->clear();
      field->setFocus();
      QTest::keyClicks(field, device);
      QTest::keyClick(field, Qt::Key_Return);
      seen.opened = dialog.OpenedDevice();
      seen.shown = true;
    });
    window.Show();
    QTRY_VERIFY(seen.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(home_error, QStringLiteral("cannot open %1/vuvi-no-such-tty: No such file or directory\n"
                                        "Dieses Gerät gibt es auf diesem Rechner nicht.")
                             .arg(QDir::homePath()));
    QCOMPARE(seen.opened, device);
    QVERIFY(window.form->PortOpen());
    ExpectEnterPressesReset(*window.form);
    QCOMPARE(window.form->findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("3 Byte: 02 00 02 "));
  }

  // With nothing found, a path typed still opens; and "Öffnen" is the
  // default only once there is one.
  void a_typed_path_with_no_devices_found() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    WindowUnderTest window("/nonexistent/vuvi-test-port");
    vuvi::window::OfferPortsWhenOpenFails(*window.form, [] { return std::vector<SerialPortInfo>{}; });
    bool open_before = true, open_after = false;
    QString opened;
    WhenDialogUp(window.form.get(), [&](PortDialog& dialog) {
      open_before = Button(dialog, "open")->isEnabled();
      QLineEdit* field = TypedPath(dialog);
      field->setFocus();
      QTest::keyClicks(field, QString::fromStdString(terminal.DevicePath()));
      open_after = Button(dialog, "open")->isDefault();
      QTest::keyClick(field, Qt::Key_Enter);
      opened = dialog.OpenedDevice();
    });
    window.Show();
    QTRY_VERIFY(!opened.isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!open_before);
    QVERIFY(open_after);
    QCOMPARE(opened, QString::fromStdString(terminal.DevicePath()));
    QVERIFY(window.form->PortOpen());
  }

  // The window's own port is the kernel console, not named with --port: it
  // is refused with the rule's words, the dialog says what the port is and
  // offers another device first, and a pick opens it.
  void a_refused_console_says_so() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    const SerialPortInfo simulated = Port(terminal.DevicePath(), [](SerialPortInfo& port) {
      port.kind = kwelo::PortKind::Simulated;
      port.served_by = "kwelosim, process 4711";
      port.in_use_by = "";
      port.accessible = true;
    });
    const std::string refusal_text = "/dev/ttyS1 (the default port) is the kernel console: not opened";
    TForm1 form;
    form.SetRefusedDevice("/dev/ttyS1", refusal_text);
    std::vector<std::string> diagnostics;
    form.SetDiagnostics([&](const std::string& line) { diagnostics.push_back(line); });
    vuvi::window::OfferPortsWhenOpenFails(form, [&] { return std::vector<SerialPortInfo>{kConsole, simulated}; });
    SeenDialog seen;
    int offered = -1;
    WhenDialogUp(&form, [&](PortDialog& dialog) {
      seen = Read(dialog);
      auto* list = dialog.findChild<QListWidget*>(QStringLiteral("devices"));
      offered = list->currentRow();
      QTest::keyClick(list, Qt::Key_Return);
      seen.opened = dialog.OpenedDevice();
    });
    form.show();
    QTRY_VERIFY(seen.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QVERIFY2(seen.reason.startsWith(QString::fromStdString(refusal_text) + u'\n'), qPrintable(seen.reason));
    QVERIFY2(seen.reason.contains(QStringLiteral("/dev/ttyS1 ist die Konsole des Kernels")), qPrintable(seen.reason));
    QCOMPARE(seen.devices.first(), QStringLiteral("/dev/ttyS1 \u2013 serial; kernel console; you may open it"));
    QCOMPARE(offered, 1);
    QCOMPARE(seen.opened, QString::fromStdString(terminal.DevicePath()));
    QCOMPARE(diagnostics, std::vector<std::string>{refusal_text});
    ExpectEnterPressesReset(form);
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("3 Byte: 02 00 02 "));
  }

  // A device someone else is on, picked in the dialog, is named as --port
  // names it: the first press says who is on it and opens nothing, the
  // second opens it (even the device refused at the start), and the
  // warning goes to stderr too.
  void a_picked_console_opens_after_its_warning() {
    vuvi::sim::SimulatedTerminal terminal;
    std::string error;
    QVERIFY2(terminal.Start(&error), error.c_str());
    const std::string path = terminal.DevicePath();
    const std::string refusal = path + " (the default port) is the kernel console: not opened";
    const std::string warning =
        "warning: " + path + " is the kernel console; it opens as picked, but the kernel's messages share the line";
    const SerialPortInfo console = Port(path, [](SerialPortInfo& port) {
      port.in_use_by = "";
      port.console = true;
      port.accessible = true;
    });
    TForm1 form;
    form.SetDeviceOverride(path);
    form.SetRefusedDevice(path, refusal);
    std::vector<std::string> diagnostics;
    form.SetDiagnostics([&](const std::string& line) { diagnostics.push_back(line); });
    vuvi::window::OfferPortsWhenOpenFails(
        form, [&] { return std::vector<SerialPortInfo>{console}; },
        [&](const std::string& picked) { return picked == path ? warning : std::string(); });
    struct {
      QString warned, button;
      bool opened = true;
      std::size_t diagnosed = 0;
    } first;
    SeenDialog seen;
    WhenDialogUp(&form, [&](PortDialog& dialog) {
      auto* list = dialog.findChild<QListWidget*>(QStringLiteral("devices"));
      QTest::keyClick(list, Qt::Key_Return);
      first.warned = dialog.findChild<QLabel*>(QStringLiteral("open_error"))->text();
      first.button = Button(dialog, "open")->text();
      first.opened = form.PortOpen() || !dialog.OpenedDevice().isEmpty();
      first.diagnosed = diagnostics.size();
      QTest::keyClick(list, Qt::Key_Return);
      seen.opened = dialog.OpenedDevice();
    });
    form.show();
    QTRY_VERIFY(!seen.opened.isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QVERIFY2(first.warned.startsWith(QString::fromStdString(warning) + u'\n'), qPrintable(first.warned));
    QCOMPARE(first.button, QStringLiteral("Trotzdem öffnen"));
    QVERIFY(!first.opened);
    QCOMPARE(first.diagnosed, std::size_t{1});
    QCOMPARE(seen.opened, QString::fromStdString(path));
    QVERIFY(form.PortOpen());
    QCOMPARE(diagnostics, (std::vector<std::string>{refusal, warning}));
    ExpectEnterPressesReset(form);
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("LEmpfData"))->text(), QStringLiteral("3 Byte: 02 00 02 "));
  }

  // A port with a login on it that failed to open for another reason: the
  // dialog names the session.
  void a_login_on_the_port_is_named() {
    TForm1 form;
    form.SetTerminalOpener(vuvi::window::testing::RefusingOpener(Failing({{"/dev/ttyS1", EBUSY}})));
    form.SetDiagnostics([](const std::string&) {});
    const SerialPortInfo getty = Port("/dev/ttyS1", [](SerialPortInfo& port) {
      port.console = false;
      port.login = "agetty, process 812";
    });
    vuvi::window::OfferPortsWhenOpenFails(form, [&] { return std::vector<SerialPortInfo>{getty}; });
    SeenDialog seen;
    WhenDialogUp(&form, [&](PortDialog& dialog) {
      seen = Read(dialog);
      Button(dialog, "without")->click();
    });
    form.show();
    QTRY_VERIFY(seen.shown);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(seen.reason.endsWith(QStringLiteral("\nAuf /dev/ttyS1 läuft eine Anmeldung (agetty, process 812): was "
                                                 "gesendet wird, erreicht auch diese Sitzung.")),
             qPrintable(seen.reason));
  }
};

QTEST_MAIN(PortDialogTest)
#include "port_dialog_test.moc"
