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

 private:
  std::optional<std::chrono::steady_clock::time_point> first_;
};

}  // namespace vuvi::sim
