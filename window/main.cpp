#include "window/main.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <span>
#include <utility>
#include <vector>

#include "frontend/device.h"
#include "kwelo/limits.h"
#include "kwelo/trace.h"
#include "ui_main.h"
#include "window/error_report.h"
#include "window/file_dialog_fit.h"
#include "window/picture_print.h"

// Resources of a static library must be registered by name, from the global namespace.
static void InitWindowResources() {
  Q_INIT_RESOURCE(window);
}

namespace vuvi::window {

namespace {

constexpr std::int16_t kMaxCursorX = kwelo::kMaxCursorX;
constexpr std::int16_t kMaxCursorY = kwelo::kMaxCursorY;
constexpr int kFormFontPixels = 11;
constexpr int kHeadingFontPixels = 19;

// "MS Sans Serif" where there is one, else the nearest sans serif with
// similar widths, at the pixel height the window was laid out for.
QFont SansSerif(int pixels, bool bold = false, bool italic = false) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// A 32 x 16 strip: the normal glyph, then the disabled one; olive is the
// background and is drawn transparent.
QIcon ArrowIcon(const QString& resource) {
  QImage strip = QImage(resource).convertToFormat(QImage::Format_ARGB32);
  const QRgb olive = qRgb(0x80, 0x80, 0x00);
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      if (strip.pixel(x, y) == olive) strip.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(strip.copy(0, 0, 16, 16)), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(strip.copy(16, 0, 16, 16)), QIcon::Disabled);
  return icon;
}

// Labels size themselves to their caption, as the status panel's do.
void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

}  // namespace

class TForm1::HandlerScope {
 public:
  explicit HandlerScope(TForm1& form) : form_(form) { ++form_.handler_depth_; }
  ~HandlerScope() {
    if (--form_.handler_depth_ == 0 && form_.close_pending_ && form_.commands_pending_ == 0) {
      // From the event loop, once the signal that ran the handler has returned.
      QTimer::singleShot(0, &form_, &QWidget::close);
    }
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      opener_([](const std::string& path, const kwelo::OpenOptions& options) {
        return kwelo::AsyncTerminal::Open(path, options);
      }) {
  SetUpControls();
}

TForm1::~TForm1() {
  // Nothing comes back from the terminal's thread once it has ended.
  if (terminal_) terminal_->Close();
}

void TForm1::SetUpControls() {
  InitWindowResources();
  ui->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/vuvi/vuvi.ico")));
  // The window's face is the colour of a button face.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  ApplyFonts();

  ui->SBUP->setIcon(ArrowIcon(QStringLiteral(":/vuvi/arrow_up.bmp")));
  ui->SBDown->setIcon(ArrowIcon(QStringLiteral(":/vuvi/arrow_down.bmp")));
  ui->SBleft->setIcon(ArrowIcon(QStringLiteral(":/vuvi/arrow_left.bmp")));
  ui->sbrigth->setIcon(ArrowIcon(QStringLiteral(":/vuvi/arrow_right.bmp")));

  const QImage default_picture(QStringLiteral(":/vuvi/image1_default.bmp"));
  picture_ = Picture{PictureKind::Bitmap, default_picture, default_picture.size()};
  ShowImage1();

  disp_mode_items_ = new QButtonGroup(this);
  disp_mode_items_->addButton(ui->RGDispModeItem0, 0);
  disp_mode_items_->addButton(ui->RGDispModeItem1, 1);
  cursor_mode_items_ = new QButtonGroup(this);
  cursor_mode_items_->addButton(ui->RGCModeItem0, 0);
  cursor_mode_items_->addButton(ui->RGCModeItem1, 1);
  cursor_mode_items_->addButton(ui->RGCModeItem2, 2);

  // No title, no initial folder, no default extension, and a typed name
  // need not exist: the loader says what is wrong with it.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  OpenDialog1->setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));
  FitFileDialog(*OpenDialog1);

  // Enter presses the focused button, as Space does.
  for (QPushButton* button : findChildren<QPushButton*>()) button->installEventFilter(this);

  ConnectHandlers();
  ui->BTReset->setFocus();
}

void TForm1::ApplyFonts() {
  // Pixel heights, which a .ui cannot hold.
  setFont(SansSerif(kFormFontPixels));
  ui->Panel2->setFont(SansSerif(kHeadingFontPixels, true));
  for (QLabel* heading : {ui->Label6, ui->Label5, ui->Label7}) {
    heading->setFont(SansSerif(kHeadingFontPixels, true, true));
  }
  // Labels size themselves to their text; the picture does not.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label != ui->Image1) label->adjustSize();
  }
}

void TForm1::ConnectHandlers() {
  const auto on_click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this, [this, button, handler] { Run(handler, button); });
  };
  on_click(ui->SBUP, &TForm1::SBUPClick);
  on_click(ui->SBDown, &TForm1::SBDownClick);
  on_click(ui->SBleft, &TForm1::SBleftClick);
  on_click(ui->sbrigth, &TForm1::sbrigthClick);
  on_click(ui->BTSetTCursor, &TForm1::BTSetTCursorClick);
  on_click(ui->BSetGCursor, &TForm1::BSetGCursorClick);
  on_click(ui->BTReset, &TForm1::BTResetClick);
  on_click(ui->BTCLS, &TForm1::BTCLSClick);
  on_click(ui->Button7, &TForm1::Button7Click);
  on_click(ui->Button5, &TForm1::Button5Click);
  on_click(ui->BTLoad, &TForm1::BTLoadClick);
  on_click(ui->BTPrint, &TForm1::BTPrintClick);
  // A radio group's handler runs once the selection has changed: not for the
  // item preselected at start, not for a click on the item already selected.
  connect(disp_mode_items_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Run(&TForm1::RGDispModeClick, ui->RGDispMode);
  });
  connect(cursor_mode_items_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Run(&TForm1::RGCModeClick, ui->RGCMode);
  });
}

void TForm1::Run(void (TForm1::*handler)(QObject*), QObject* sender) {
  HandlerScope scope(*this);
  (this->*handler)(sender);
}

void TForm1::SetDeviceOverride(const std::string& device_path) {
  device_override_ = device_path;
}

void TForm1::SetRefusedDevice(const std::string& device_path, const std::string& message) {
  refused_device_ = device_path;
  refusal_ = message;
}

void TForm1::SetErrorReporter(ErrorReporter reporter) {
  reporter_ = std::move(reporter);
}

void TForm1::SetFileChooser(FileChooser chooser) {
  chooser_ = std::move(chooser);
}

void TForm1::SetDiagnostics(Diagnostics diagnostics) {
  diagnostics_ = std::move(diagnostics);
}

void TForm1::SetTerminalOpener(TerminalOpener opener) {
  opener_ = std::move(opener);
}

// ---- window events ------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  // Sent before the window is first drawn: the port is open by the time anyone sees it.
  if (!shown_) {
    shown_ = true;
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    Run(&TForm1::FormShow, this);
  }
  QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A command still runs, or a handler is still on the stack (a dialog):
  // the window closes once they have returned. What is queued goes unsent.
  if (handler_depth_ > 0 || commands_pending_ > 0) {
    close_pending_ = true;
    if (terminal_) terminal_->CancelQueued();
    event->ignore();
    return;
  }
  close_pending_ = false;
  event->accept();
  // The port is let go now, not when the window object goes: the next
  // program can have it at once.
  if (terminal_) terminal_->Close();
  port_open_ = false;
  emit Closed();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // A name completion list of the file dialog that opens while the dialog
  // is closed (see CloseNameCompletion) is closed again at once.
  if (event->type() == QEvent::Show && qobject_cast<QAbstractItemView*>(watched) && !OpenDialog1->isVisible()) {
    QMetaObject::invokeMethod(static_cast<QWidget*>(watched), &QWidget::hide, Qt::QueuedConnection);
  }
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;  // keypad Enter too
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
      if (auto* button = qobject_cast<QPushButton*>(watched)) {
        button->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- terminal -------------------------------------------------------------------

std::int32_t TForm1::OpenPort(std::int16_t port_number) {
  if (terminal_) {
    terminal_->Close();
    terminal_.reset();
  }
  const std::string path = device_override_.empty() ? frontend::PortDevicePath(port_number) : device_override_;
  kwelo::OpenOptions options;
  options.echo = echo_;
  // As the window has always done it: the turnaround spun to the microsecond
  // at real-time priority, and without the device every exchange still
  // takes its steps and its time.
  options.realtime_priority = true;
  options.turnaround = kwelo::Turnaround::Spin;
  options.without_device = true;
  options.hang_up_check = kHangUpCheck;
  if (!refused_device_.empty()) {
    // Also for the quiet reopens before each exchange, and for a pick in
    // the port dialog.
    options.open_check = [refused = refused_device_, why = refusal_,
                          waived = refusal_waived_](const std::string& device_path) {
      std::optional<kwelo::OpenError> error;
      if (device_path == refused && !waived->load()) {
        error = kwelo::OpenError{kwelo::OpenError::Kind::System, EPERM, why};
      }
      return error;
    };
  }
  kwelo::AsyncOpenResult opened = opener_(path, options);
  open_error_ = opened.error;
  port_open_ = opened.opened;
  gone_said_ = false;
  if (!opened.terminal) return -1;
  terminal_.emplace(std::move(*opened.terminal));
  terminal_->SetEvents([this](const kwelo::Event& event) { Forward(event); });
  return opened.opened ? 0 : -1;
}

std::string TForm1::DevicePath() const {
  return terminal_ ? terminal_->DevicePath() : std::string();
}

void TForm1::SwitchDevice(const std::string& device_path, std::function<void(const kwelo::Result&)> done) {
  const auto shown = [this, done = std::move(done)](const kwelo::Result& result) {
    port_open_ = result.ok();
    gone_said_ = false;
    if (result.outcome() == kwelo::Outcome::OpenFailed) open_error_ = result.open_error();
    if (done) done(result);
  };
  if (!terminal_) {
    shown(kwelo::Result::NotOpen());
    return;
  }
  terminal_->SwitchDevice(device_path, [this, shown](const kwelo::Result& result) {
    QMetaObject::invokeMethod(
        this, [shown, result] { shown(result); }, Qt::QueuedConnection);
  });
}

void TForm1::SwitchToPicked(const std::string& device_path, const std::string& warning,
                            std::function<void(const kwelo::Result&)> done) {
  // Picked, the refused device is named; any other device puts the
  // refusal back in force.
  const bool was_waived = refusal_waived_->exchange(!refused_device_.empty() && device_path == refused_device_);
  SwitchDevice(device_path, [this, warning, was_waived, done = std::move(done)](const kwelo::Result& result) {
    if (result.ok()) {
      if (!warning.empty()) Diagnose(warning);
    } else {
      // Not opened: the window's device is what it was.
      refusal_waived_->store(was_waived);
    }
    if (done) done(result);
  });
}

kwelo::AsyncTerminal* TForm1::CommandTerminal() {
  // Once the window is to close, nothing more is sent.
  if (close_pending_ || !terminal_) return nullptr;
  return &*terminal_;
}

template <typename Report>
kwelo::Done<Report> TForm1::Answer(std::function<void(const Report&)> shown) {
  ++commands_pending_;
  // Posted after the command's own events, so it is handled after them.
  return [this, shown = std::move(shown)](const Report& report) {
    QMetaObject::invokeMethod(
        this,
        [this, shown, report] {
          if (shown) shown(report);
          CommandAnswered();
        },
        Qt::QueuedConnection);
  };
}

void TForm1::CommandAnswered() {
  if (--commands_pending_ > 0) return;
  if (close_pending_ && handler_depth_ == 0) close();
}

void TForm1::Forward(const kwelo::Event& event) {
  // The spans live for this call only: what the window shows is made here.
  switch (event.kind) {
    case kwelo::Event::Kind::Sending: {
      const QString sent = QString::fromStdString(kwelo::ByteTrace(event.frame));
      QMetaObject::invokeMethod(
          this, [this, sent] { ShowSending(sent); }, Qt::QueuedConnection);
      break;
    }
    case kwelo::Event::Kind::Replied: {
      const QString received = QString::fromStdString(kwelo::ByteTrace(event.reply));
      QMetaObject::invokeMethod(
          this, [this, received] { ShowReplied(received); }, Qt::QueuedConnection);
      break;
    }
    case kwelo::Event::Kind::Progress: {
      const int sent = event.sent_bytes, total = event.total_bytes;
      QMetaObject::invokeMethod(
          this, [this, sent, total] { ShowProgress(sent, total); }, Qt::QueuedConnection);
      break;
    }
    case kwelo::Event::Kind::DeviceGone: {
      const std::string device = event.device;
      QMetaObject::invokeMethod(
          this, [this, device] { ShowDeviceGone(device); }, Qt::QueuedConnection);
      break;
    }
    case kwelo::Event::Kind::Reopened:
      QMetaObject::invokeMethod(
          this, [this] { ShowReopened(); }, Qt::QueuedConnection);
      break;
    case kwelo::Event::Kind::Waiting:
    case kwelo::Event::Kind::Key: break;
  }
}

void TForm1::ShowSending(const QString& sent) {
  SetCaption(ui->LSendData, sent);
  SetCaption(ui->LEmpfData, QString::fromLatin1(kWaitingText));
}

void TForm1::ShowReplied(const QString& received) {
  SetCaption(ui->LEmpfData, received);
  emit ExchangeShown();
}

void TForm1::ShowProgress(int sent_bytes, int total_bytes) {
  // After chunk k the bar stands at 16k, after the last one at the end,
  // one above its maximum: a bar takes no value out of its range, so it is
  // shown as the maximum, full.
  const int position =
      sent_bytes >= total_bytes ? total_bytes : sent_bytes - static_cast<int>(kwelo::kMaxGraphicsBytes);
  QProgressBar* bar = ui->ProgressBar1;
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void TForm1::ShowDeviceGone(const std::string& device) {
  port_open_ = false;
  // Said once per hang-up; the attempts to open it again are quiet.
  if (gone_said_) return;
  gone_said_ = true;
  Diagnose(device + ": device gone (hung up); it is opened again before each exchange");
}

void TForm1::ShowReopened() {
  port_open_ = true;
  gone_said_ = false;
}

void TForm1::CloseForTermination() {
  if (terminal_) {
    // The upload under way stops before its next chunk.
    terminal_->CancelAll();
    // Nothing runs: the port goes now, also while a dialog keeps the window.
    if (commands_pending_ == 0) terminal_->Close();
  }
  close();
}

// ---- handlers ---------------------------------------------------------------------

void TForm1::FormShow(QObject*) {
  CursorX = 0;
  CursorY = 0;
  // The window works without a port (every exchange then goes unanswered):
  // the reason goes to whoever started the program, and to whoever listens
  // for PortNotOpened (the program's dialog).
  if (OpenPort(kPortNumber) != 0) {
    // The library's reason carries its remedy (the group to join).
    Diagnose(open_error_.message);
    emit PortNotOpened();
  }
}

void TForm1::Diagnose(const std::string& line) {
  if (diagnostics_) {
    diagnostics_(line);
  } else {
    std::cerr << "vuvi: " << line << std::endl;
  }
}

void TForm1::SBUPClick(QObject*) {
  if (CursorY > 0) --CursorY;
  SetCaption(ui->LYPos, QString::number(CursorY));
}

void TForm1::SBDownClick(QObject*) {
  if (CursorY < kMaxCursorY) ++CursorY;
  SetCaption(ui->LYPos, QString::number(CursorY));
}

void TForm1::SBleftClick(QObject*) {
  if (CursorX > 0) --CursorX;
  SetCaption(ui->LXPos, QString::number(CursorX));
}

void TForm1::sbrigthClick(QObject*) {
  if (CursorX < kMaxCursorX) ++CursorX;
  SetCaption(ui->LXPos, QString::number(CursorX));
}

// Each command takes what it sends at the click; the terminal sends it once
// the commands clicked before it are done.

void TForm1::BTSetTCursorClick(QObject*) {
  if (auto* terminal = CommandTerminal()) terminal->SetTextCursor(CursorX, CursorY, Answer<kwelo::Result>());
}

void TForm1::BSetGCursorClick(QObject*) {
  if (auto* terminal = CommandTerminal()) terminal->SetGraphicsCursor(CursorX, CursorY, Answer<kwelo::Result>());
}

void TForm1::BTResetClick(QObject*) {
  if (auto* terminal = CommandTerminal()) terminal->Reset(Answer<kwelo::Result>());
}

void TForm1::BTCLSClick(QObject*) {
  if (auto* terminal = CommandTerminal()) terminal->Clear(Answer<kwelo::Result>());
}

void TForm1::RGDispModeClick(QObject*) {
  auto* terminal = CommandTerminal();
  if (!terminal) return;
  switch (disp_mode_items_->checkedId()) {
    case 0: terminal->SetVideo(false, Answer<kwelo::Result>()); break;
    case 1: terminal->SetVideo(true, Answer<kwelo::Result>()); break;
    default: break;
  }
}

void TForm1::RGCModeClick(QObject*) {
  auto* terminal = CommandTerminal();
  if (!terminal) return;
  switch (cursor_mode_items_->checkedId()) {
    case 0: terminal->SetCursorStyle(kwelo::CursorStyle::Off, Answer<kwelo::Result>()); break;
    case 1: terminal->SetCursorStyle(kwelo::CursorStyle::Underline, Answer<kwelo::Result>()); break;
    case 2: terminal->SetCursorStyle(kwelo::CursorStyle::Blink, Answer<kwelo::Result>()); break;
    default: break;
  }
}

void TForm1::Button7Click(QObject*) {
  if (auto* terminal = CommandTerminal())
    terminal->Print(ui->EDSTR->text().toStdString(), Answer<kwelo::PrintReport>());
}

void TForm1::Button5Click(QObject*) {
  auto* terminal = CommandTerminal();
  if (!terminal) return;
  terminal->ReadKeys(Answer<kwelo::KeysReport>([this](const kwelo::KeysReport& report) {
    std::string text;
    if (report.result.command_code() == 0) {
      for (std::uint8_t key : report.keys) text += kwelo::HexByte(key) + ' ';
    }
    SetCaption(ui->LKeyBuff, QString::fromStdString(text));
  }));
}

void TForm1::BTLoadClick(QObject*) {
  const QString path = ChooseFile();
  if (!path.isEmpty()) LoadImage1(path);
}

void TForm1::BTPrintClick(QObject*) {
  // Packed now: a picture loaded while the upload waits its turn changes nothing.
  const PrintImage print = PackForPrint(picture_);
  if (!print.image) {
    ReportError(print.error);
    return;
  }
  auto* terminal = CommandTerminal();
  if (!terminal) return;
  // All 32 chunks whatever becomes of each, and no cursor command first.
  kwelo::ShowOptions options;
  options.home = false;
  options.keep_going = true;
  terminal->Show(*print.image, options, Answer<kwelo::UploadReport>());
}

// ---- picture ------------------------------------------------------------------------

bool TForm1::LoadImage1(const QString& path) {
  PictureLoad load = LoadPictureFile(path);
  if (!load.picture) {
    ReportError(load.error);
    return false;
  }
  picture_ = std::move(*load.picture);
  ShowImage1();
  return true;
}

void TForm1::ShowImage1() {
  // At its own size from the top-left; the label clips it to its 84 x 48.
  if (picture_.image.isNull()) {
    ui->Image1->clear();
  } else {
    ui->Image1->setPixmap(QPixmap::fromImage(picture_.image));
  }
}

QString TForm1::ChooseFile() {
  if (chooser_) return chooser_();
  const int result = OpenDialog1->exec();
  CloseNameCompletion();
  if (result != QDialog::Accepted) return {};
  const QStringList files = OpenDialog1->selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

// Enter in the dialog's name completion list is handed on to the name field,
// which takes every key; when that Enter closes the dialog, nothing closes
// the list. Left open, it would float over this window and take the next
// click there only to close itself. A directory listing that finishes after
// the dialog has closed opens the list again, so the list stays watched.
void TForm1::CloseNameCompletion() {
  for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup()) {
      list->installEventFilter(this);
      list->hide();
    }
  }
}

void TForm1::ReportError(const QString& message) {
  if (reporter_) {
    reporter_(message);
  } else {
    ShowErrorReport(this, message);
  }
}

}  // namespace vuvi::window
