#include "window/port_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "frontend/console_port.h"
#include "frontend/device.h"
#include "window/main.h"

namespace vuvi::window {

namespace {

constexpr int kMinimumWidth = 540;

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// The system's words for a few errors say little to someone at a desktop.
// A ttyS node without a UART fails as an adapter pulled out does.
QString Hint(int error, const QString& device) {
  switch (error) {
    case ENOENT: return QStringLiteral("Dieses Gerät gibt es auf diesem Rechner nicht.");
    case EIO:
    case ENXIO:
    case ENODEV:
      if (device.startsWith(QStringLiteral("/dev/ttyS"))) {
        return QStringLiteral(
            "Das Gerät ist eingetragen, aber keine serielle Schnittstelle steht dahinter "
            "(bei /dev/ttyS1 auf den meisten PCs so).");
      }
      return QStringLiteral("Das Gerät antwortet nicht; ist es ausgesteckt?");
    default: return {};
  }
}

QString WithHint(const QString& reason, int error, const QString& device) {
  const QString hint = Hint(error, device);
  return hint.isEmpty() ? reason : reason + u'\n' + hint;
}

// The stable name survives the adapter being plugged in again, so the
// window's reopening finds it; the plain path is for devices without one.
std::string PathToOpen(const kwelo::PortInfo& port) {
  return port.stable_path.value_or(port.path);
}

// No one else known to be on it (the kernel console, a login, a program
// that has it open), and not closed to this user.
bool LikelyToOpen(const kwelo::PortInfo& port) {
  const bool claimed =
      port.console.value_or(false) || !port.login.value_or("").empty() || !port.in_use_by.value_or("").empty();
  return port.accessible.value_or(true) && !claimed;
}

// The same device, by whichever name: its path, its stable name, or a link.
bool SameDevice(const kwelo::PortInfo& port, const std::string& device) {
  if (port.path == device || port.stable_path == device) return true;
  std::error_code error, other_error;
  const auto real = std::filesystem::canonical(device, error);
  return !error && real == std::filesystem::canonical(port.path, other_error) && !other_error;
}

// A typed path as the command line takes it: COMn for its device, ~ for home.
std::string TypedDevice(const QString& typed) {
  QString path = typed.trimmed();
  if (path == u'~' || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
  return frontend::DevicePathForName(path.toStdString());
}

}  // namespace

QString DescribePort(const kwelo::PortInfo& port) {
  QString line = FromStd(kwelo::Printable(port.path)) + QStringLiteral(" \u2013 ") + FromStd(kwelo::DescribePort(port));
  if (port.stable_path) line += QStringLiteral("\n    ") + FromStd(kwelo::Printable(*port.stable_path));
  return line;
}

PortDialog::PortDialog(const QString& device, const QString& reason, int error, PortLister lister, PortOpener opener,
                       PortCheck check, QWidget* parent)
    : QDialog(parent),
      lister_(std::move(lister)),
      opener_(std::move(opener)),
      check_(std::move(check)),
      choose_(new QLabel(this)),
      list_(new QListWidget(this)),
      empty_note_(new QLabel(this)),
      typed_(new QLineEdit(this)),
      open_error_(new QLabel(this)),
      open_(new QPushButton(QStringLiteral("Öffnen"), this)),
      without_(new QPushButton(QStringLiteral("Ohne Port weiter"), this)),
      device_(device),
      reason_(WithHint(reason, error, device)),
      why_(new QLabel(this)) {
  setObjectName(QStringLiteral("PortDialog"));
  setWindowTitle(QStringLiteral("Port nicht geöffnet"));
  setModal(true);
  setMinimumWidth(kMinimumWidth);

  auto* icon = new QLabel(this);
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(icon_size));
  icon->setAlignment(Qt::AlignTop);
  auto* heading = new QLabel(QStringLiteral("Der Port %1 ist nicht geöffnet.").arg(device), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  why_->setText(reason_);
  why_->setObjectName(QStringLiteral("reason"));
  why_->setWordWrap(true);
  why_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* texts = new QVBoxLayout;
  texts->addWidget(heading);
  texts->addWidget(why_);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(texts, 1);

  const QString without = QStringLiteral("ohne Port weiterarbeiten (dann bleibt jeder Befehl ohne Antwort)");
  choose_->setText(QStringLiteral("Ein serielles Gerät wählen und öffnen oder %1:").arg(without));
  choose_->setWordWrap(true);
  list_->setObjectName(QStringLiteral("devices"));
  list_->setMinimumHeight(list_->fontMetrics().lineSpacing() * 8);
  list_->setSpacing(2);
  empty_note_->setObjectName(QStringLiteral("no_devices"));
  empty_note_->setText(
      QStringLiteral("Keine seriellen Geräte gefunden. Einen Adapter anstecken und \u201ENeu suchen\u201C drücken, "
                     "oder %1.")
          .arg(without));
  empty_note_->setWordWrap(true);
  // Any device by its path: a simulator's link, an adapter the list misses.
  auto* typed_label = new QLabel(QStringLiteral("Anderes Gerät:"), this);
  typed_label->setBuddy(typed_);
  typed_->setObjectName(QStringLiteral("typed_path"));
  typed_->setPlaceholderText(QStringLiteral("Pfad, z.\u00A0B. /dev/ttyUSB0 oder ~/ttyKWELO"));
  typed_->setClearButtonEnabled(true);
  typed_->installEventFilter(this);
  auto* typed_row = new QHBoxLayout;
  typed_row->addWidget(typed_label);
  typed_row->addWidget(typed_, 1);
  open_error_->setObjectName(QStringLiteral("open_error"));
  open_error_->setWordWrap(true);
  open_error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette red = open_error_->palette();
  red.setColor(QPalette::WindowText, Qt::darkRed);
  open_error_->setPalette(red);
  open_error_->hide();

  auto* buttons = new QDialogButtonBox(this);
  open_->setObjectName(QStringLiteral("open"));
  buttons->addButton(open_, QDialogButtonBox::ActionRole);
  QPushButton* rescan = buttons->addButton(QStringLiteral("Neu suchen"), QDialogButtonBox::ActionRole);
  rescan->setObjectName(QStringLiteral("rescan"));
  rescan->setAutoDefault(false);
  without_->setObjectName(QStringLiteral("without"));
  buttons->addButton(without_, QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addWidget(choose_);
  layout->addWidget(list_, 1);
  layout->addWidget(empty_note_);
  layout->addLayout(typed_row);
  layout->addWidget(open_error_);
  layout->addWidget(buttons);

  connect(open_, &QPushButton::clicked, this, &PortDialog::OpenSelected);
  connect(rescan, &QPushButton::clicked, this, &PortDialog::Rescan);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::currentRowChanged, this, &PortDialog::UpdateOpenButton);
  // Typing chooses the typed path over the list; Enter in the field then
  // presses "Öffnen" through the dialog.
  connect(typed_, &QLineEdit::textEdited, this, [this] { list_->setCurrentRow(-1); });
  connect(typed_, &QLineEdit::textChanged, this, &PortDialog::UpdateOpenButton);
  // Enter reaches the default button ("Öffnen") through the dialog.
  connect(list_, &QListWidget::itemDoubleClicked, this, &PortDialog::OpenSelected);
  Rescan();
}

void PortDialog::Rescan() {
  entries_ = lister_ ? lister_() : std::vector<kwelo::PortInfo>{};
  list_->clear();
  int usable = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    list_->addItem(window::DescribePort(entries_[i]));
    if (usable < 0 && LikelyToOpen(entries_[i])) usable = static_cast<int>(i);
  }
  // Wide enough for the stable names, as far as the screen allows.
  const int wanted =
      list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  const QScreen* screen = this->screen();
  const int widest = screen ? screen->availableGeometry().width() * 4 / 5 : wanted;
  list_->setMinimumWidth(std::min(wanted, widest));
  // One that is likely to open is offered first; Enter opens it.
  if (!entries_.empty()) list_->setCurrentRow(usable >= 0 ? usable : 0);
  choose_->setVisible(!entries_.empty());
  list_->setVisible(!entries_.empty());
  empty_note_->setVisible(entries_.empty());
  SayWhoIsOnTheDevice();
  UpdateOpenButton();
  if (entries_.empty()) {
    without_->setFocus();
  } else {
    list_->setFocus();
  }
}

bool PortDialog::eventFilter(QObject* watched, QEvent* event) {
  // Back in a field that holds a path: that path is the choice again.
  if (watched == typed_ && event->type() == QEvent::FocusIn && !typed_->text().trimmed().isEmpty()) {
    list_->setCurrentRow(-1);
  }
  return QDialog::eventFilter(watched, event);
}

void PortDialog::SayWhoIsOnTheDevice() {
  QString note;
  const std::string device = device_.toStdString();
  for (const kwelo::PortInfo& port : entries_) {
    if (!SameDevice(port, device)) continue;
    if (port.console.value_or(false)) {
      note = QStringLiteral(
                 "%1 ist die Konsole des Kernels: seine Meldungen und meist eine Anmeldung teilen "
                 "sich diese Leitung.")
                 .arg(device_);
    } else if (!port.login.value_or("").empty()) {
      note = QStringLiteral("Auf %1 läuft eine Anmeldung (%2): was gesendet wird, erreicht auch diese Sitzung.")
                 .arg(device_, FromStd(kwelo::Printable(*port.login)));
    }
    break;
  }
  why_->setText(note.isEmpty() ? reason_ : reason_ + u'\n' + note);
}

// Enter opens the chosen device; with none to choose, it goes on without.
void PortDialog::UpdateOpenButton() {
  // Another choice is warned of anew.
  if (!warned_.empty()) {
    warned_.clear();
    open_->setText(QStringLiteral("Öffnen"));
    open_error_->hide();
  }
  const bool chosen = list_->currentRow() >= 0 || !typed_->text().trimmed().isEmpty();
  open_->setEnabled(chosen);
  open_->setDefault(chosen);
  without_->setDefault(!chosen);
}

void PortDialog::OpenSelected() {
  const int row = list_->currentRow();
  std::string path;
  if (row >= 0 && static_cast<std::size_t>(row) < entries_.size()) {
    path = PathToOpen(entries_[static_cast<std::size_t>(row)]);
  } else if (!typed_->text().trimmed().isEmpty()) {
    path = TypedDevice(typed_->text());
  } else {
    return;
  }
  const std::string warning = check_ ? check_(path) : std::string();
  if (!warning.empty() && path != warned_) {
    // Picked, it is named as --port names it: said first, then opened.
    open_error_->setText(
        FromStd(warning) + u'\n' +
        QStringLiteral("\u201ETrotzdem öffnen\u201C öffnet es dennoch; oder ein anderes Gerät wählen."));
    open_error_->show();
    open_->setText(QStringLiteral("Trotzdem öffnen"));
    warned_ = path;
    return;
  }
  const std::string failure = opener_ ? opener_(path, warning) : "cannot open " + path;
  if (!failure.empty()) {
    // The dialog stays: another device, or none, may still be chosen.
    open_error_->setText(FromStd(failure));
    open_error_->show();
    return;
  }
  opened_ = FromStd(path);
  accept();
}

namespace {

// Opens the device in the terminal's place, the window staying live
// meanwhile: "" when it opened, else why not (with a word on what it means).
// A device picked is opened as SwitchToPicked opens it, with its warning.
std::string SwitchTo(TForm1& form, const std::string& path, std::optional<std::string> picked_warning = std::nullopt) {
  // Shared with the answer, which may come after this has returned (the
  // program ending meanwhile ends every event loop).
  struct Switching {
    std::optional<kwelo::Result> result;
    QEventLoop* wait = nullptr;
  };
  const auto switching = std::make_shared<Switching>();
  QEventLoop wait;
  switching->wait = &wait;
  const auto answered = [switching](const kwelo::Result& result) {
    switching->result = result;
    if (switching->wait) switching->wait->quit();
  };
  if (picked_warning) {
    form.SwitchToPicked(path, *picked_warning, answered);
  } else {
    form.SwitchDevice(path, answered);
  }
  if (!switching->result) wait.exec();
  switching->wait = nullptr;
  const std::optional<kwelo::Result> switched = switching->result;
  if (!switched) return "cannot open " + path + ": the window is closing";
  if (switched->ok()) return {};
  if (switched->outcome() != kwelo::Outcome::OpenFailed) return "cannot open " + path + ": " + switched->message();
  const kwelo::OpenError& error = switched->open_error();
  return WithHint(FromStd(error.message), error.error, FromStd(path)).toStdString();
}

}  // namespace

void OfferPortsWhenOpenFails(TForm1& form, PortLister lister, PortCheck check) {
  if (!check) {
    check = [](const std::string& path) {
      return frontend::CheckConsolePort(path, frontend::PortSource::Picked).message;
    };
  }
  // Queued: the dialog comes once the window is on the screen, not from
  // inside its show event.
  QObject::connect(
      &form, &TForm1::PortNotOpened, &form,
      [&form, lister = std::move(lister), check = std::move(check)] {
        if (form.PortOpen()) return;  // opened again meanwhile
        const QPointer<QWidget> focus = form.focusWidget();
        bool picked = false;
        const PortOpener opener = [&form, &picked](const std::string& path, const std::string& warning) {
          picked = true;
          return SwitchTo(form, path, warning);
        };
        const QString device = FromStd(form.DevicePath());
        const kwelo::OpenError& failed = form.LastOpenError();
        PortDialog dialog(device, FromStd(failed.message), failed.error, lister, opener, check, &form);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Closed for a termination signal meanwhile: the port stays released.
        if (!form.isVisible()) return;
        if (!accepted && picked && !form.PortOpen()) {
          // Without a port, the window goes on as if none had been picked:
          // with the device it was given, tried again as it would be before
          // the next exchange.
          SwitchTo(form, device.toStdString());
        }
        if (focus) {
          form.activateWindow();
          focus->setFocus(Qt::OtherFocusReason);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace vuvi::window
