// When the window's port does not open as it is shown, a modal dialog over
// the window says why and offers the serial devices of this machine and the
// simulated terminals running: one can be picked, or any path typed, and
// opened in its place, or the window goes on without a port. Nothing about
// the choice is kept for the next run.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "kwelo/ports.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vuvi::window {

class TForm1;

// The machine's serial devices and the simulated terminals:
// kwelo::ListPorts, or made-up ones in a test.
using PortLister = std::function<std::vector<kwelo::PortInfo>()>;
// Opens the device in place of the window's port: "" when it opened, else
// why not. The warning is what the check said of it.
using PortOpener = std::function<std::string(const std::string& device_path, const std::string& warning)>;
// Who else is on a device the user picked, as the front ends' rule says
// it (the kernel console, a login): a warning line, "" for no one.
using PortCheck = std::function<std::string(const std::string& device_path)>;

class PortDialog : public QDialog {
  Q_OBJECT

 public:
  // device: what could not be opened; reason: the open error's text; error: its errno.
  PortDialog(const QString& device, const QString& reason, int error, PortLister lister, PortOpener opener,
             PortCheck check, QWidget* parent = nullptr);

  // The device that was opened, empty while none is.
  const QString& OpenedDevice() const { return opened_; }

  // Reads the list of devices again (an adapter plugged in meanwhile).
  void Rescan();
  // Opens the device picked in the list, else the path typed. One someone
  // else is on is opened at the second press: the first one says who.
  void OpenSelected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateOpenButton();
  // What the list says of the dialog's own device, where someone else is on it.
  void SayWhoIsOnTheDevice();

  PortLister lister_;
  PortOpener opener_;
  PortCheck check_;
  std::string warned_;  // the device whose warning is shown, to open at the next press
  std::vector<kwelo::PortInfo> entries_;
  QLabel* choose_;
  QListWidget* list_;
  QLabel* empty_note_;
  QLineEdit* typed_;
  QLabel* open_error_;
  QPushButton* open_;
  QPushButton* without_;
  QString device_;
  QString reason_;  // the open error's text with its hint
  QLabel* why_;
  QString opened_;
};

// The dialog's line for a device: its path and the words every front end
// uses for it (kwelo::DescribePort); the stable name on a second line.
QString DescribePort(const kwelo::PortInfo& port);

// From now on, when the window's port does not open as it is shown, the
// dialog comes up over the window (once it is on the screen). Focus goes
// back where it was, so Enter still presses "Reset". The check defaults to
// the front ends' rule for a device the user picked.
void OfferPortsWhenOpenFails(TForm1& form, PortLister lister, PortCheck check = {});

}  // namespace vuvi::window
