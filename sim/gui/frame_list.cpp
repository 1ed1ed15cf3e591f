#include "sim/gui/frame_list.h"

#include <QFontDatabase>
#include <QScrollBar>

#include "link/frame.h"

namespace vuvi::sim {

FrameList::FrameList(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setMaximumBlockCount(kMaxLines);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setPlaceholderText(tr("No frames yet"));
  // Wide enough for the longest frame the tool sends: 19 bytes.
  setMinimumWidth(fontMetrics().horizontalAdvance(QString(72, QLatin1Char('0'))) +
                  verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
}

void FrameList::Append(const std::vector<FrameRecord>& records) {
  for (const FrameRecord& record : records) {
    if (!first_) first_ = record.time;
    const double seconds = std::chrono::duration<double>(record.time - *first_).count();
    QString line =
        QStringLiteral("%1 %2")
            .arg(seconds, 9, 'f', 3)
            .arg(record.direction == FrameRecord::Direction::Received ? QStringLiteral("RX") : QStringLiteral("TX"));
    for (std::uint8_t b : record.bytes) line += QLatin1Char(' ') + QString::fromStdString(link::ByteToHex(b));
    appendPlainText(line);
  }
}

}  // namespace vuvi::sim
