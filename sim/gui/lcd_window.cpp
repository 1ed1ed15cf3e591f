/*
 * Lays out the window and keeps it in step with the terminal. Changes reported on the terminal's
 * thread are queued as a Refresh on the window's own thread, while a key press calls Refresh
 * directly. Refresh reads the whole state again each time, so several changes can share one call.
 */
#include "sim/gui/lcd_window.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {

LcdWindow::LcdWindow(SimulatedTerminal& terminal, QWidget* parent)
    : QWidget(parent),
      terminal_(terminal),
      view_(new LcdView(this)),
      keypad_(new Keypad(this)),
      frames_(new FrameList(this)),
      device_(new QLabel(this)),
      status_(new QLabel(this)) {
  setWindowTitle(tr("kwelosim - simulated terminal"));
  device_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setObjectName(QStringLiteral("status"));

  auto* left = new QVBoxLayout;
  left->addWidget(view_, 0, Qt::AlignHCenter);
  left->addWidget(device_);
  left->addWidget(status_);
  left->addWidget(keypad_, 0, Qt::AlignHCenter);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  // Wrapped, so it does not hold the window wide on a small screen.
  auto* frames_heading = new QLabel(tr("Frames on the line (RX received, TX sent):"), this);
  frames_heading->setWordWrap(true);
  right->addWidget(frames_heading);
  right->addWidget(frames_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);

  connect(keypad_, &Keypad::KeyPressed, this, &LcdWindow::OnKey);
  // The callback runs on the terminal's thread: post one refresh at a time.
  terminal_.SetChangeCallback([this] {
    // The exchange lets only the first change post; later ones find the flag set and rely on the
    // Refresh already queued.
    if (!refresh_posted_.exchange(true)) QMetaObject::invokeMethod(this, &LcdWindow::Refresh, Qt::QueuedConnection);
  });
  // Fills the window at once, without waiting for a first change.
  Refresh();
}

LcdWindow::~LcdWindow() {
  // Once this returns no callback is running, and none will post to us again.
  terminal_.SetChangeCallback(nullptr);
}

void LcdWindow::OnKey(std::uint8_t code) {
  const QString name = QString::fromStdString(KeyName(code));
  // The note stays in the status line until the next key press replaces it.
  key_note_ =
      terminal_.PressKey(code) ? tr("Key %1 pressed").arg(name) : tr("Key buffer full: key %1 dropped").arg(name);
  Refresh();
}

void LcdWindow::Refresh() {
  // Cleared before the terminal is read: a change that comes during the reads then posts another
  // Refresh. Cleared afterwards, that change could stay unseen.
  refresh_posted_ = false;
  const LcdState state = terminal_.Lcd();
  view_->SetState(state);
  // next_record_ is both the starting point and the place for the new one, so a refresh appends
  // just the frames not shown yet.
  frames_->Append(terminal_.RecordsFrom(next_record_, &next_record_));

  const QString path = QString::fromStdString(terminal_.DevicePath());
  device_->setText(path.isEmpty() ? tr("Not serving") : tr("Device: %1").arg(path));
  if (!path.isEmpty()) setWindowTitle(tr("kwelosim - %1").arg(path));

  QStringList keys;
  for (std::uint8_t code : state.keys) keys << QString::fromStdString(HexOf(code));
  QString text = tr("Keys (%1 of 5): %2").arg(state.keys.size()).arg(keys.isEmpty() ? tr("none") : keys.join(' '));
  if (!key_note_.isEmpty()) text += QStringLiteral(" \u2014 ") + key_note_;
  // A hang-up is tested first, so it is not shown as a plain stop. Both texts replace the keys and
  // the note.
  if (terminal_.HungUp()) {
    text = tr("Line closed by the hang-up fault");
  } else if (!terminal_.IsRunning() && !path.isEmpty()) {
    text = tr("Stopped");
  }
  status_->setText(text);
}

}  // namespace vuvi::sim
