// The tool's one window: a control per terminal command, the cursor position
// the arrow buttons step, the picture to print and the traces of the last
// exchange. It owns the link and the command operations and keeps itself
// live while a reply is awaited, so a click can run a whole nested exchange.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "commands/terminal_commands.h"
#include "link/clock.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "window/picture_file.h"

class QButtonGroup;
class QFileDialog;

namespace Ui {
class TForm1;
}

namespace vuvi::window {

// How often an idle window looks whether its port hung up.
inline constexpr int kHangUpCheckMs = 200;
// The port the window opens: COM2.
inline constexpr std::int16_t kPortNumber = 2;

class TForm1 : public QWidget, private link::ExchangeObserver, private link::IdleHook {
  Q_OBJECT

 public:
  // Talks to the serial ports of this machine.
  explicit TForm1(QWidget* parent = nullptr);
  // Talks through the given serial system and clock, which must outlive the window.
  TForm1(link::SerialSystem& serial, link::Clock& clock, QWidget* parent = nullptr);
  ~TForm1() override;

  // Before the window is shown: a device path that replaces what port 2 maps to.
  void SetDeviceOverride(const std::string& device_path);
  // The adapter hands back what it sends: its echo is dropped before each reply.
  void SetAdapterEcho(bool echo) { link_.SetAdapterEcho(echo); }

  // Seams for running without a person at the screen. The reporter shows an
  // error; the chooser asks for a picture file and returns "" when cancelled;
  // the diagnostics sink takes the one line about a port that did not open.
  using ErrorReporter = std::function<void(const QString& message)>;
  using FileChooser = std::function<QString()>;
  using Diagnostics = std::function<void(const std::string& line)>;
  void SetErrorReporter(ErrorReporter reporter);
  void SetFileChooser(FileChooser chooser);
  void SetDiagnostics(Diagnostics diagnostics);

  // Replaces the picture of Image1 from a file; a failure is reported and
  // leaves the picture as it was.
  bool LoadImage1(const QString& path);
  const Picture& Image1Picture() const { return picture_; }

  link::Link& Link() { return link_; }
  // True while a handler runs (directly or nested in a reply wait).
  bool HandlerRunning() const { return handler_depth_ > 0; }

  // Closes the window for a termination signal: as the close button does,
  // but the port is released at once and an upload under way sends no
  // further chunk, so the window is gone within one exchange.
  void CloseForTermination();

  // Event handlers, named after their control and event.
  void FormShow(QObject* Sender);
  void SBUPClick(QObject* Sender);
  void SBDownClick(QObject* Sender);
  void SBleftClick(QObject* Sender);
  void sbrigthClick(QObject* Sender);
  void BTSetTCursorClick(QObject* Sender);
  void BSetGCursorClick(QObject* Sender);
  void BTResetClick(QObject* Sender);
  void BTCLSClick(QObject* Sender);
  void RGDispModeClick(QObject* Sender);
  void RGCModeClick(QObject* Sender);
  void Button7Click(QObject* Sender);
  void Button5Click(QObject* Sender);
  void BTLoadClick(QObject* Sender);
  void BTPrintClick(QObject* Sender);

 signals:
  // The window was closed for good (not a close deferred behind a handler).
  void Closed();
  // FormShow could not open the port (the link tells why).
  void PortNotOpened();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class HandlerScope;

  // ExchangeObserver: the status panel's two trace captions.
  void FrameSent(std::span<const link::Byte> wire) override;
  void ReplyReceived(std::span<const link::Byte> reply, std::int16_t result) override;
  void DeviceGone(const std::string& device_path) override;
  // IdleHook: the window stays live while a reply is awaited.
  void ProcessMessages() override;
  void WaitForMessages(std::uint32_t max_ms) override;

  void SetUpControls();
  void ApplyFonts();
  void ConnectHandlers();
  void ShowImage1();
  void ReportError(const QString& message);
  // One line for whoever started the program (stderr, or the diagnostics seam).
  void Diagnose(const std::string& line);
  QString ChooseFile();
  void CloseNameCompletion();
  // Runs a handler counted, so a close that comes meanwhile waits for it.
  void Run(void (TForm1::*handler)(QObject*), QObject* sender);

  // Declared before link_, which is built from them.
  std::unique_ptr<link::SerialSystem> owned_serial_;
  std::unique_ptr<link::Clock> owned_clock_;
  link::Link link_;
  commands::TerminalCommands commands_;

  std::unique_ptr<Ui::TForm1> ui;
  QButtonGroup* disp_mode_items_ = nullptr;
  QButtonGroup* cursor_mode_items_ = nullptr;
  QFileDialog* OpenDialog1 = nullptr;

  std::int16_t CursorX = 0;
  std::int16_t CursorY = 0;
  Picture picture_;

  ErrorReporter reporter_;
  FileChooser chooser_;
  Diagnostics diagnostics_;
  bool shown_ = false;
  int handler_depth_ = 0;
  bool close_pending_ = false;
  bool terminating_ = false;
};

}  // namespace vuvi::window
