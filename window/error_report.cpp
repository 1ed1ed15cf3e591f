#include "window/error_report.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace vuvi::window {

void ShowErrorReport(QWidget* parent, const QString& message) {
  // No application name is ever set, so this is the program file's name.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace vuvi::window
