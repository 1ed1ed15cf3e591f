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
#include <array>
#include <cerrno>
#include <iostream>

#include "commands/picture.h"
#include "kwelo/limits.h"
#include "link/posix_serial.h"
#include "startup/port_names.h"
#include "ui_main.h"
#include "window/error_report.h"
#include "window/file_dialog_fit.h"
#include "window/picture_pixels.h"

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

class ProgressBarPosition final : public commands::UploadProgress {
 public:
  // stop: set when the window is being closed for a termination signal.
  ProgressBarPosition(QProgressBar& bar, const bool& stop) : bar_(bar), stop_(stop) {}
  // The last position is one past the maximum; a bar ignores a value out of
  // its range, so it is shown as the maximum: full.
  void SetPosition(int position) override { bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum())); }
  bool StopRequested() const override { return stop_; }

 private:
  QProgressBar& bar_;
  const bool& stop_;
};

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
    if (--form_.handler_depth_ == 0 && form_.close_pending_) {
      form_.close_pending_ = false;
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
      owned_serial_(std::make_unique<link::PosixSerialSystem>()),
      owned_clock_(std::make_unique<link::SystemClock>()),
      link_(*owned_serial_, *owned_clock_, *this, *this),
      commands_(link_),
      ui(std::make_unique<Ui::TForm1>()) {
  SetUpControls();
}

TForm1::TForm1(link::SerialSystem& serial, link::Clock& clock, QWidget* parent)
    : QWidget(parent), link_(serial, clock, *this, *this), commands_(link_), ui(std::make_unique<Ui::TForm1>()) {
  SetUpControls();
}

TForm1::~TForm1() = default;

void TForm1::SetUpControls() {
  // An adapter unplugged and plugged in again (or plugged in only after the
  // start) is found again by the next click.
  link_.SetReopenBeforeExchange(true);
  link_.SetPortNamer(startup::PortDevicePath);
  // A hung-up port is let go at once, not at the next click: usb-serial
  // frees the device's name only at the last close, so an adapter
  // replugged meanwhile gets its old name back.
  auto* hang_up_watch = new QTimer(this);
  hang_up_watch->setObjectName(QStringLiteral("HangUpWatch"));
  connect(hang_up_watch, &QTimer::timeout, this, [this] { link_.CheckHangUp(); });
  hang_up_watch->start(kHangUpCheckMs);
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
  link_.SetDeviceOverride(device_path);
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
  // A handler is still on the stack (a reply wait, a dialog): the window
  // closes when the last of them has returned.
  if (handler_depth_ > 0) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  event->accept();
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

// ---- link -------------------------------------------------------------------------

void TForm1::FrameSent(std::span<const link::Byte> wire) {
  SetCaption(ui->LSendData, QString::fromStdString(link::ByteTrace(wire.size(), wire)));
  SetCaption(ui->LEmpfData, QString::fromLatin1(link::kWaitingText));
}

void TForm1::ReplyReceived(std::span<const link::Byte> reply, std::int16_t /*result*/) {
  SetCaption(ui->LEmpfData, QString::fromStdString(link::ByteTrace(reply.size(), reply)));
}

void TForm1::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TForm1::WaitForMessages(std::uint32_t max_ms) {
  // Sleeps in the event loop until a message comes; the timer wakes it at
  // the limit.
  QTimer limit;
  limit.setSingleShot(true);
  limit.setTimerType(Qt::PreciseTimer);
  limit.start(static_cast<int>(max_ms));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TForm1::DeviceGone(const std::string& device_path) {
  // Said once per hang-up; the attempts to open it again are quiet.
  Diagnose(device_path + ": device gone (hung up); it is opened again before each exchange");
}

void TForm1::CloseForTermination() {
  terminating_ = true;
  link_.SetReopenBeforeExchange(false);
  link_.ClosePort();
  close();
}

// ---- handlers ---------------------------------------------------------------------

void TForm1::FormShow(QObject*) {
  CursorX = 0;
  CursorY = 0;
  // The window works without a port (every exchange then goes unanswered):
  // the reason goes to whoever started the program, and to whoever listens
  // for PortNotOpened (the program's dialog).
  if (link_.OpenPort(kPortNumber) != 0) {
    std::string line = link_.LastOpenError();
    if (link_.LastOpenErrno() == EACCES && line.find("dialout") == std::string::npos) {
      line += " (is this user in the 'dialout' group?)";
    }
    Diagnose(line);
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

void TForm1::BTSetTCursorClick(QObject*) {
  commands_.CmdSetTextCursor(static_cast<link::Byte>(CursorX), static_cast<link::Byte>(CursorY));
}

void TForm1::BSetGCursorClick(QObject*) {
  commands_.CmdSetGraphicCursor(static_cast<link::Byte>(CursorX), static_cast<link::Byte>(CursorY));
}

void TForm1::BTResetClick(QObject*) {
  commands_.CmdReset();
}

void TForm1::BTCLSClick(QObject*) {
  commands_.CmdClearScreen();
}

void TForm1::RGDispModeClick(QObject*) {
  switch (disp_mode_items_->checkedId()) {
    case 0: commands_.CmdSetDisplayMode(commands::kNormalVideo); break;
    case 1: commands_.CmdSetDisplayMode(commands::kInverseVideo); break;
    default: break;
  }
}

void TForm1::RGCModeClick(QObject*) {
  switch (cursor_mode_items_->checkedId()) {
    case 0: commands_.CmdSetCursorMode(commands::kCursorOff); break;
    case 1: commands_.CmdSetCursorMode(commands::kCursorUnderline); break;
    case 2: commands_.CmdSetCursorMode(commands::kCursorBlinkInverse); break;
    default: break;
  }
}

void TForm1::Button7Click(QObject*) {
  commands_.CmdPrintString(ui->EDSTR->text().toStdString());
}

void TForm1::Button5Click(QObject*) {
  std::array<link::Byte, 7> keys{};
  std::string text;
  if (commands_.CmdReadKeyBuffer(keys) == 0) {
    for (std::size_t i = 0; i < kwelo::kKeyCount; ++i) text += link::ByteToHex(keys[i]) + ' ';
  }
  SetCaption(ui->LKeyBuff, QString::fromStdString(text));
}

void TForm1::BTLoadClick(QObject*) {
  const QString path = ChooseFile();
  if (!path.isEmpty()) LoadImage1(path);
}

void TForm1::BTPrintClick(QObject*) {
  const PicturePixels pixels(picture_);
  ProgressBarPosition progress(*ui->ProgressBar1, terminating_);
  const commands::UploadOutcome outcome = commands::PrintPicture(commands_, pixels, progress);
  if (outcome.refused) ReportError(QString::fromStdString(*outcome.refused));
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
