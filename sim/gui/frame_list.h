// The frames on the line in hex, newest at the bottom: "RX" for requests the
// terminal received, "TX" for its replies, with seconds since the first.
#pragma once

#include <QPlainTextEdit>
#include <chrono>
#include <optional>
#include <vector>

#include "sim/simulated_terminal.h"

namespace vuvi::sim {

class FrameList : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 2000;
  explicit FrameList(QWidget* parent = nullptr);
  void Append(const std::vector<FrameRecord>& records);
  // Wide enough for the longest frame the tool sends (19 bytes); on a small
  // screen it may be narrower and scroll sideways.
  QSize sizeHint() const override;

 private:
  static constexpr int kLongestLineChars = 72;
  static constexpr int kMinChars = 24;
  int WidthFor(int chars) const;

  std::optional<std::chrono::steady_clock::time_point> first_;
};

}  // namespace vuvi::sim
