/*
 * Turns frame records into lines of hex in a read-only text view. The first record ever appended
 * sets time zero for all later ones. Past kMaxLines the view drops its oldest lines.
 */
#include "sim/gui/frame_list.h"

#include <QFontDatabase>
#include <QScrollBar>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {

FrameList::FrameList(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setMaximumBlockCount(kMaxLines);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setPlaceholderText(tr("No frames yet"));
  // Time, direction and the first bytes of a frame.
  setMinimumWidth(WidthFor(kMinChars));
}

// The font is fixed pitch, so a run of zeros is as wide as other text of that length.
int FrameList::WidthFor(int chars) const {
  return fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + verticalScrollBar()->sizeHint().width() +
         2 * frameWidth();
}

// A 19-byte frame takes 9 characters of time, 3 for space and tag and 19 * 3 = 57 for the bytes:
// 69 of the 72.
QSize FrameList::sizeHint() const {
  return {WidthFor(kLongestLineChars), QPlainTextEdit::sizeHint().height()};
}

void FrameList::Append(const std::vector<FrameRecord>& records) {
  for (const FrameRecord& record : records) {
    if (!first_) first_ = record.time;
    const double seconds = std::chrono::duration<double>(record.time - *first_).count();
    QString line =
        QStringLiteral("%1 %2")
            .arg(seconds, 9, 'f', 3)
            .arg(record.direction == FrameRecord::Direction::Received ? QStringLiteral("RX") : QStringLiteral("TX"));
    for (std::uint8_t b : record.bytes) line += QLatin1Char(' ') + QString::fromStdString(HexOf(b));
    appendPlainText(line);
  }
}

}  // namespace vuvi::sim
