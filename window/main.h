// The tool's one window: a control per terminal command, the cursor position
// the arrow buttons step, the picture to print and the traces of the last
// exchange. It is a client of the library's asynchronous terminal: a click
// queues its command and returns, the terminal runs the commands one after
// another in click order, and what happens on the line comes back to the
// window's thread as it happens. So the window stays live while a frame goes
// out and while a reply is awaited.
#pragma once

#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kwelo/async_terminal.h"
#include "window/picture_file.h"

class QButtonGroup;
class QFileDialog;

namespace Ui {
class TForm1;
}

namespace vuvi::window {

// How often an idle window's terminal looks whether its device hung up.
inline constexpr std::chrono::milliseconds kHangUpCheck{200};
// The port the window opens: COM2.
inline constexpr std::int16_t kPortNumber = 2;
// The receive trace while a reply is awaited.
inline constexpr char kWaitingText[] = "Warte auf Antwort";

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  // The terminal is closed first: the exchange under way is finished, what
  // is queued is dropped, RTS is left low.
  ~TForm1() override;

  // Before the window is shown: a device path that replaces what port 2 maps to.
  void SetDeviceOverride(const std::string& device_path);
  // Before the window is shown: the adapter hands back what it sends, and
  // its echo is dropped before each reply.
  void SetAdapterEcho(bool echo) { echo_ = echo; }
  // Before the window is shown: a device the window must not open (someone
  // else is on it, and the user did not name it): each open of it fails
  // with this message, so the window goes on without it and the port
  // dialog says why.
  void SetRefusedDevice(const std::string& device_path, const std::string& message);

  // Seams for running without a person at the screen. The reporter shows an
  // error; the chooser asks for a picture file and returns "" when cancelled;
  // the diagnostics sink takes the lines for whoever started the program
  // (a port that did not open, a device gone); the opener opens the
  // terminal (kwelo::AsyncTerminal::Open; a test's may refuse some devices
  // as the system would).
  using ErrorReporter = std::function<void(const QString& message)>;
  using FileChooser = std::function<QString()>;
  using Diagnostics = std::function<void(const std::string& line)>;
  using TerminalOpener =
      std::function<kwelo::AsyncOpenResult(const std::string& device_path, const kwelo::OpenOptions& options)>;
  void SetErrorReporter(ErrorReporter reporter);
  void SetFileChooser(FileChooser chooser);
  void SetDiagnostics(Diagnostics diagnostics);
  void SetTerminalOpener(TerminalOpener opener);

  // Replaces the picture of Image1 from a file; a failure is reported and
  // leaves the picture as it was.
  bool LoadImage1(const QString& path);
  const Picture& Image1Picture() const { return picture_; }

  // Opens the device of the port number (or the override) for the
  // terminal, in place of one opened before: 0 when the device opened, -1
  // when the window goes on without it (every exchange then unanswered,
  // and the same path tried again before each one).
  std::int32_t OpenPort(std::int16_t port_number);
  // The device the terminal uses; "" before the window was shown.
  std::string DevicePath() const;
  // Why the last open of a device failed (OpenPort, or the port dialog's).
  const kwelo::OpenError& LastOpenError() const { return open_error_; }
  // The device is open, as far as the window has heard: opened, and not
  // hung up since, or opened again after a hang-up.
  bool PortOpen() const { return port_open_; }
  // Opens another device in place of the window's, on the terminal's
  // thread after what is queued; done comes on the window's thread.
  void SwitchDevice(const std::string& device_path, std::function<void(const kwelo::Result&)> done);
  // The same for a device the user picked (the port dialog): the pick names
  // it, so a refusal of it at the start (SetRefusedDevice) gives way while
  // it is the window's device. `warning` (someone else is on it) goes to
  // whoever started the program once it has opened.
  void SwitchToPicked(const std::string& device_path, const std::string& warning,
                      std::function<void(const kwelo::Result&)> done);

  // Commands clicked that have not yet been answered and shown: queued or
  // running.
  int CommandsPending() const { return commands_pending_; }

  // Closes the window for a termination signal: as the close button does,
  // but an upload under way sends no further chunk, so the window is gone
  // once the exchange under way has ended.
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
  // The window was closed for good (not a close deferred behind a command).
  void Closed();
  // FormShow could not open the port (LastOpenError tells why).
  void PortNotOpened();
  // The status panel shows the end of an exchange: both traces are its.
  void ExchangeShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class HandlerScope;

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

  // The terminal, when a command may be queued on it now.
  kwelo::AsyncTerminal* CommandTerminal();
  // Counts a command as pending; the callback it gives runs `shown` on the
  // window's thread once the command's events have been shown there.
  template <typename Report>
  kwelo::Done<Report> Answer(std::function<void(const Report&)> shown = {});
  void CommandAnswered();
  // On the terminal's thread: what happens on the line, to the window's thread.
  void Forward(const kwelo::Event& event);
  void ShowSending(const QString& sent);
  void ShowReplied(const QString& received);
  void ShowProgress(int sent_bytes, int total_bytes);
  void ShowDeviceGone(const std::string& device);
  void ShowReopened();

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
  TerminalOpener opener_;
  std::string device_override_;
  std::string refused_device_;
  std::string refusal_;
  // Read by the terminal's thread at each open.
  std::shared_ptr<std::atomic<bool>> refusal_waived_ = std::make_shared<std::atomic<bool>>(false);
  bool echo_ = false;
  kwelo::OpenError open_error_;
  bool port_open_ = false;
  bool gone_said_ = false;  // "device gone", once per hang-up
  bool shown_ = false;
  int handler_depth_ = 0;
  int commands_pending_ = 0;
  bool close_pending_ = false;
  // Last: closed first when the window goes, while all the rest still stands.
  std::optional<kwelo::AsyncTerminal> terminal_;
};

}  // namespace vuvi::window
