// The application's standard error report: a message box with a stop icon
// and an OK button, captioned with the program's name.
#pragma once

#include <QString>

class QWidget;

namespace vuvi::window {

void ShowErrorReport(QWidget* parent, const QString& message);

}  // namespace vuvi::window
